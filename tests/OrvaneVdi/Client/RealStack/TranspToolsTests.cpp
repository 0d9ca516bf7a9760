// The plug-in's transport tools inside the real client, their channel carried
// by the real server to rdp-desktop-peer in the tool's desktop role: the echo
// benchmark "TranspBenchmark" with each side as the sender, and the
// throughput test "TranspTest" streaming both ways under its window. Each
// sender reports its result; the tools end with the session and the client
// exits cleanly.
//
// With REAL_STACK_FIGURES=1 in the environment the same scenarios give the
// figures: every benchmark size for 10 s, and the throughput test for 10 s.
// Needs root, like every scenario of the real stack.

#include "StackScenario.h"

#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using namespace RealStackTest;
    using Clock = std::chrono::steady_clock;

    // The disconnection reason xfreerdp exits with when the user logged off.
    constexpr int c_toolExitLogoff = 12;

    bool Figures()
    {
        const char* v = std::getenv("REAL_STACK_FIGURES");
        return v != nullptr && std::string(v) == "1";
    }

    int Seconds()
    {
        return Figures() ? 10 : 2;
    }

    // The first line of `output()` that holds `part`, once there is one.
    std::optional<std::string> WaitLine(const std::function<std::string()>& output, const std::string& part,
                                        std::chrono::milliseconds limit = TestSupport::kWaitLimit)
    {
        std::optional<std::string> found;
        (void)TestSupport::WaitUntil(
            [&] {
                std::istringstream lines(output());
                for (std::string line; std::getline(lines, line);)
                {
                    if (line.find(part) != std::string::npos)
                    {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    class RealStackTools : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (::geteuid() != 0) GTEST_SKIP() << "the real remote-desktop stack needs root";
        }
    };

    // Strict ping-pong through the whole stack: the sender's result after its
    // duration, the responder answering until the session ends. A responding
    // plug-in ends with the log-off and reports too; the client exits by
    // itself.
    TEST_F(RealStackTools, EchoBenchmarkRunsWithEachSideSending)
    {
        struct Case
        {
            bool pluginSends;
            int size;
        };
        std::vector<Case> cases = {{true, 1000}, {false, 4096}};
        if (Figures()) cases = {{true, 4}, {true, 1000}, {true, 4096}, {true, 16384}, {false, 4096}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE((c.pluginSends ? "plug-in sends " : "desktop sends ") + std::to_string(c.size));
            const std::string params =
                "durationSec=" + std::to_string(Seconds()) + ";packSizeBytes=" + std::to_string(c.size);
            Scenario s({.pluginConfig = "OrvVmwareEntry = TranspBenchmark\nVmwareTranspBench = " +
                                        (c.pluginSends ? "sending=1;" + params : params) + "\n"});
            s.StartStack();
            s.StartDesktopTool({"--bench"}, "VmwareTranspBench = " + (c.pluginSends ? params : "sending=1;" + params) + "\n");
            const std::function<std::string()> client = [&] { return s.ClientOutput(); };
            const std::function<std::string()> desktop = [&] { return s.DesktopOutput(); };
            const auto& sender = c.pluginSends ? client : desktop;
            const auto& responder = c.pluginSends ? desktop : client;

            ASSERT_TRUE(WaitLine(responder, "Run benchmark responser...")) << s.Where();
            ASSERT_TRUE(WaitLine(sender, "Running for " + std::to_string(Seconds()) + " seconds...")) << s.Where();
            const auto result = WaitLine(sender, "Result: ", std::chrono::seconds(Seconds()) + TestSupport::kWaitLimit);
            ASSERT_TRUE(result) << s.Where();
            const std::regex form("Result: time " + std::to_string(Seconds()) +
                                  R"(\.\d sec, send [0-9.]+[KMGTP]?bytes; speed [0-9.]+[KMGTP]?bytes/sec)");
            EXPECT_TRUE(std::regex_search(*result, form)) << *result;
            std::cout << "echo benchmark through the real stack, " << (c.pluginSends ? "plug-in" : "desktop")
                      << " sending " << c.size << " B: " << result->substr(result->find("Result: ")) << "\n";

            s.Stack().EndSession();
            EXPECT_EQ(s.Stack().Client().WaitExit(TestSupport::kWaitLimit), c_toolExitLogoff) << s.Where();
            if (!c.pluginSends)
            {
                EXPECT_TRUE(WaitLine(client, "Bench: Result: ")) << s.Where();
            }
        }
    }

    // Both ends stream numbered packets under the window of 8 and confirm
    // each other, well past the first window; each end's summary at its end
    // counts packets sent and received.
    TEST_F(RealStackTools, ThroughputTestStreamsBothWaysAndEachEndSumsUp)
    {
        const std::string payload = "OrvTranspTestPayloadSize = 512\n";
        Scenario s({.pluginConfig = "OrvVmwareEntry = TranspTest\n" + payload});
        s.StartStack();
        s.StartDesktopTool({"--transp-test"}, payload);
        const auto client = [&] { return s.ClientOutput(); };
        const auto desktop = [&] { return s.DesktopOutput(); };

        ASSERT_TRUE(WaitLine(client, "Client: connected")) << s.Where();
        ASSERT_TRUE(WaitLine(desktop, "Desktop: connected")) << s.Where();
        const auto start = Clock::now();
        EXPECT_TRUE(WaitLine(client, "recv num 20, recv conf ")) << s.Where();
        EXPECT_TRUE(WaitLine(client, "payload 512")) << s.Where();
        if (Figures())
        {
            // The measured span itself: nothing to wait for but the clock.
            (void)TestSupport::WaitUntil([&] { return Clock::now() - start >= std::chrono::seconds(Seconds()); },
                                         std::chrono::seconds(Seconds() + 1));
        }

        EXPECT_EQ(s.StopDesktop(SIGTERM), 0) << s.Where();
        const auto desktopSummary = WaitLine(desktop, "Desktop: 0: ");
        ASSERT_TRUE(desktopSummary) << s.Where();
        s.Stack().EndSession();
        EXPECT_EQ(s.Stack().Client().WaitExit(TestSupport::kWaitLimit), c_toolExitLogoff) << s.Where();
        const auto clientSummary = WaitLine(client, "Client: 0: ");
        ASSERT_TRUE(clientSummary) << s.Where();
        for (const std::string& summary : {*desktopSummary, *clientSummary})
        {
            EXPECT_NE(summary.find("; send packs "), std::string::npos) << summary;
            EXPECT_NE(summary.find("; recv packs "), std::string::npos) << summary;
            std::cout << "throughput test through the real stack, 512 B: " << summary << "\n";
        }
    }
}
