// The echo benchmark against a scripted far end: the sender's packets (one
// generator across packets and runs), its result text, the checks that end
// a run without ending the process, the responder's echoes, and the stop
// request that ends a responder or a benchmark about to start.

#include "OrvaneVdi/Extras/VdiTranspBench.h"

#include "ScriptedTransport.h"

#include "Support/ConfigScenario.h"
#include "Support/WaitUntil.h"
#include "Utils/Random.h"
#include "Utils/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <regex>

namespace
{
    using ExtrasTest::ScriptedTransport;
    using MediaBridgeControl::TranspState;
    using OrvaneVdi::Extras::BenchParams;
    using OrvaneVdi::Extras::ExecBenchmark;
    using OrvaneVdi::Extras::StopBenchmark;

    // The far end: its states on creation, its answer to each packet, and
    // what it was sent (any thread may read it).
    struct FarEnd
    {
        std::vector<TranspState::EnumType> states = {TranspState::Connected};
        std::function<void(ScriptedTransport&, const Utils::ByteArray&)> answer;

        std::vector<Utils::ByteArray> Sent() const
        {
            std::lock_guard<std::mutex> lock(mutex);
            return sent;
        }

        OrvaneVdi::Extras::CreateTranspFn Factory()
        {
            return [this](ZevLogV2::Log&, MediaBridgeControl::IMbcTranspEvents& events) {
                auto t = std::make_shared<ScriptedTransport>(events, [this](ScriptedTransport& self,
                                                                            const Utils::ByteArray& data) {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        sent.push_back(data);
                    }
                    if (answer) answer(self, data);
                });
                for (TranspState::EnumType s : states) t->PostState(s);
                return t;
            };
        }

        mutable std::mutex mutex;
        std::vector<Utils::ByteArray> sent;
    };

    void Echo(ScriptedTransport& t, const Utils::ByteArray& data)
    {
        t.PostData(Utils::ByteArray(data.Data(), 4));
    }

    std::string RunBench(FarEnd& far, const BenchParams& params)
    {
        return Utils::WstringToUtf8(ExecBenchmark(far.Factory(), params));
    }
}

// Each packet is the generator's next bytes from seed 1, continued across
// packets; a new benchmark starts again at 08 dc 33 45 (id 1161026568).
TEST(VdiTranspBenchTests, TheSenderPlaysPingPongForItsDuration)
{
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        FarEnd far;
        far.answer = Echo;
        const std::string result = RunBench(far, {true, 1, 1000});
        const std::vector<Utils::ByteArray> sent = far.Sent();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(std::vector<int>(sent[0].Data(), sent[0].Data() + 4), (std::vector<int>{0x08, 0xdc, 0x33, 0x45}));
        Utils::Random generator;
        for (const Utils::ByteArray& p : sent)
        {
            ASSERT_EQ(p.Size(), 1000u);
            for (std::size_t i = 0; i < p.Size(); ++i) ASSERT_EQ(p[i], generator.Next(256)) << i;
        }
        EXPECT_TRUE(std::regex_match(result, std::regex(R"(time 1\.\d sec, send [0-9.]+[KMGTP]?bytes; speed [0-9.]+[KMGTP]?bytes/sec)")))
            << result;
    }
}

TEST(VdiTranspBenchTests, ARunWithoutEchoesSendsZeroBytesAndHasNoSpeed)
{
    FarEnd far;
    far.states = {TranspState::Disconnected, TranspState::FatalError, TranspState::Connected};
    const std::string result = RunBench(far, {true, 1, 64});
    EXPECT_TRUE(std::regex_match(result, std::regex(R"(time 1\.\d sec, send 0bytes)"))) << result;
    EXPECT_EQ(far.Sent().size(), 1u) << "states before Connected are ignored, one packet in flight";
}

// What the peer does wrong ends the sender's run with the check's text as
// its result; the process goes on.
TEST(VdiTranspBenchTests, APeerThatBreaksTheRulesEndsTheRun)
{
    struct Case
    {
        std::string name;
        std::function<void(ScriptedTransport&, const Utils::ByteArray&)> answer;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"a wrong identifier",
         [](ScriptedTransport& t, const Utils::ByteArray&) { t.PostData(Utils::ByteArray(4, 0xFF)); },
         "GetId(data) == m_lastSendId"},
        {"a short echo", [](ScriptedTransport& t, const Utils::ByteArray& d) { t.PostData(Utils::ByteArray(d.Data(), 3)); },
         "data.Size() >= sizeof(TId)"},
        {"a loss after the start",
         [](ScriptedTransport& t, const Utils::ByteArray&) { t.PostState(TranspState::Disconnected); },
         "Test failed, state Disconnected"},
        {"a second Connected",
         [](ScriptedTransport& t, const Utils::ByteArray&) { t.PostState(TranspState::Connected); },
         "Test failed, state Connected"},
    };
    for (const Case& c : cases)
    {
        FarEnd far;
        far.answer = c.answer;
        EXPECT_EQ(RunBench(far, {true, 600, 16}), c.result) << c.name;
    }
}

// The responder echoes the first four bytes of every packet, whatever the
// states, drops a short one, and ends only when asked to.
TEST(VdiTranspBenchTests, TheResponderEchoesUntilStopped)
{
    FarEnd far;
    far.states = {TranspState::Connected, TranspState::Disconnected, TranspState::Connected};
    auto feed = [&](ScriptedTransport& t) {
        t.PostData(Utils::ByteArray(std::string("ABCDEFGH")));
        t.PostData(Utils::ByteArray(std::string("xyz")));
        t.PostData(Utils::ByteArray(std::string("1234")));
    };
    const OrvaneVdi::Extras::CreateTranspFn inner = far.Factory();
    std::future<std::wstring> result = std::async(std::launch::async, [&] {
        return ExecBenchmark(
            [&](ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events) {
                auto t = inner(log, events);
                feed(dynamic_cast<ScriptedTransport&>(*t));
                return t;
            },
            BenchParams{});
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return far.Sent().size() == 2; })) << far.Sent().size();
    StopBenchmark();
    ASSERT_EQ(result.wait_for(TestSupport::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(result.get(), L"");
    const std::vector<Utils::ByteArray> sent = far.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Utils::ByteArray(std::string("ABCD")));
    EXPECT_EQ(sent[1], Utils::ByteArray(std::string("1234")));
}

// A stop that comes while no benchmark runs or starts is not kept: the next
// benchmark in the process runs its whole time.
TEST(VdiTranspBenchTests, AStopWhileNoneRunsLeavesTheNextBenchmarkAlone)
{
    StopBenchmark();
    FarEnd next;
    next.answer = Echo;
    EXPECT_THAT(RunBench(next, {true, 1, 8}), testing::StartsWith("time 1."));
}

// A start that its holder stops ends its own benchmark and no other: stopped
// before it begins, nothing is made; stopped on its way (here from its first
// line, before the benchmark's thread exists), the responder ends as it
// starts; stopped after its benchmark has ended, the stop is not kept. The
// next benchmark of the process runs its whole time after each.
TEST(VdiTranspBenchTests, AStoppedStartEndsItsOwnBenchmarkOnly)
{
    using OrvaneVdi::Extras::BenchmarkStart;
    struct Case
    {
        const char* name;
        bool stopBefore;  // stopped before Run
        bool stopOnWay;   // stopped from the first line
        bool stopAfter;   // stopped once Run has returned
        std::size_t transports;
    };
    const Case cases[] = {
        {"before it begins", true, false, false, 0},
        {"on its way", false, true, false, 1},
        {"on its way, and again after", false, true, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BenchmarkStart start;
        if (c.stopBefore) start.Stop();
        std::atomic<std::size_t> transports{0};
        FarEnd far;
        const OrvaneVdi::Extras::CreateTranspFn inner = far.Factory();
        std::future<void> run = std::async(std::launch::async, [&] {
            start.Run(
                [&](ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events) {
                    ++transports;
                    return inner(log, events);
                },
                [&](const std::string& line) {
                    if (c.stopOnWay && line == "Run benchmark responser...") start.Stop();
                });
        });
        const bool ended = run.wait_for(TestSupport::kWaitLimit) == std::future_status::ready;
        if (!ended) StopBenchmark();  // the stop was lost: end the responder
        run.wait();
        EXPECT_TRUE(ended) << "the benchmark went on after its stop";
        EXPECT_EQ(transports.load(), c.transports);
        if (c.stopAfter) start.Stop();

        FarEnd next;
        next.answer = Echo;
        EXPECT_THAT(RunBench(next, {true, 1, 8}), testing::StartsWith("time 1.")) << "the next benchmark";
    }
}

// RunBenchmark reads its parameters from the configuration and outputs its
// first line and the result.
TEST(VdiTranspBenchTests, RunBenchmarkOutputsItsLines)
{
    struct Case
    {
        std::string ini;
        std::string first;
        std::string result;  // a regular expression
    };
    const std::vector<Case> cases = {
        {"VmwareTranspBench = sending=1;durationSec=1;packSizeBytes=16\n", "Running for 1 seconds...",
         R"(Result: time 1\.\d sec, send [0-9.]+[KMGTP]?bytes; speed [0-9.]+[KMGTP]?bytes/sec)"},
        {"", "Run benchmark responser...", "Result: "},
        {"VmwareTranspBench = sending=1;durationSec=0\n", "Run benchmark responser...", "Result: "},
    };
    std::vector<TestSupport::ConfigScenario> scenarios;
    for (const Case& c : cases)
    {
        scenarios.push_back({c.ini, c.ini, [c](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks) {
                                 AppUtils::AppConfigInstanceSet(dir.Params());
                                 FarEnd far;
                                 far.answer = Echo;
                                 std::mutex mutex;
                                 std::vector<std::string> lines;
                                 // Started through its holder, so that a stop right after the
                                 // first line cannot pass before the benchmark is on its way.
                                 OrvaneVdi::Extras::BenchmarkStart start;
                                 std::thread bench([&] {
                                     start.Run(far.Factory(), [&](const std::string& line) {
                                         std::lock_guard<std::mutex> lock(mutex);
                                         lines.push_back(line);
                                     });
                                 });
                                 if (c.first == "Run benchmark responser...")
                                 {
                                     checks.Expect(bool(TestSupport::WaitUntil([&] {
                                                       std::lock_guard<std::mutex> lock(mutex);
                                                       return !lines.empty();
                                                   })),
                                                   "the first line");
                                     start.Stop();
                                 }
                                 bench.join();
                                 checks.ExpectEq(lines.size(), 2u, "lines");
                                 if (lines.size() == 2)
                                 {
                                     checks.ExpectEq(lines[0], c.first, "first line");
                                     checks.Expect(std::regex_match(lines[1], std::regex(c.result)), lines[1]);
                                 }
                             }});
    }
    TestSupport::RunConfigScenarios(scenarios);
}
