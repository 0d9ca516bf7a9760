// What the session transport makes of its host's write results, judged by
// the peer's session: a cancelled write is written again and nothing passes
// it (the peer takes each packet once, in order, and its session goes on),
// a disconnection that fails every write the host held is one transport
// error, one session close and one step of the reconnection back-off, and
// the session after a failed write carries data again, also when the
// session engine still held a packet of its own for the channel.

#include "MediaBridgeControl/MbcTranspContract.h"
#include "VdiCommon/AdapterFixture.h"
#include "VdiCommon/ChannelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{
    using AdapterTest::Messages;
    using AdapterTest::Results;
    using MbcContract::Message;
    using VdiCommon::SendDataRes;

    // The shared fixture, with the client's log read back.
    class WritePair : public AdapterTest::AdapterFixture<>
    {
    public:
        // The log lines of one end ("R.Client." or "R.Server.") that hold `text`.
        std::vector<std::string> Lines(const std::string& end, const std::string& text)
        {
            std::vector<std::string> found;
            host.Run([&] {
                for (const std::string& line : pair->LogLines())
                {
                    if (line.rfind(end, 0) == 0 && line.find(text) != std::string::npos)
                    {
                        found.push_back(line.substr(line.rfind('|') + 1));
                    }
                }
            });
            return found;
        }
        std::vector<std::string> ClientLines(const std::string& text) { return Lines("R.Client.", text); }
    };

    // A burst of one-chunk messages, all handed to the host before its
    // first result comes back. The host cancels a write in the middle and
    // every write it holds behind it; the channel (as a host does) writes
    // what it completes and drops what it cancels. What is written again
    // may be cancelled again while the writes after it would be completed.
    TEST(WriteResultsTests, ACancelledWriteIsWrittenAgainAndNothingPassesIt)
    {
        constexpr std::size_t c_burst = 20;
        constexpr std::size_t c_before = 3;  // written before the cancel
        struct Case
        {
            std::string name;
            std::deque<SendDataRes> results;  // of the client's writes, from the burst's first on
        };
        const std::vector<Case> cases = {
            {"the host cancels what it holds, then writes again",
             Results({{c_before, SendDataRes::Ok}, {c_burst - c_before, SendDataRes::RemoteNotReady}})},
            {"the first write again is cancelled again",
             Results({{c_before, SendDataRes::Ok}, {c_burst - c_before + 1, SendDataRes::RemoteNotReady}})},
            {"the first write again is cancelled twice more",
             Results({{c_before, SendDataRes::Ok}, {c_burst - c_before + 2, SendDataRes::RemoteNotReady}})},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            WritePair f;
            ASSERT_TRUE(f.WaitUp());
            const std::vector<Utils::ByteArray> sent = Messages(c_burst, 100);
            f.SendScripted(c.results, sent);
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                std::size_t n = 0;
                f.host.Run([&] { n = f.b.units.size(); });
                return n >= sent.size();
            })) << "the peer's session was reset: "
                << testing::PrintToString(f.ClientLines("Disconnected"));
            f.host.Run([&] {
                EXPECT_TRUE(f.b.units == sent);
                EXPECT_EQ(f.a.states, std::vector<std::string>{"Connected"});
                EXPECT_EQ(f.b.states, std::vector<std::string>{"Connected"});
                // A message sent after the burst still crosses.
                f.a.transport->SendData(Message(10, 99));
            });
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                std::size_t n = 0;
                f.host.Run([&] { n = f.b.units.size(); });
                return n == sent.size() + 1;
            }));
        }
    }

    // Many writes outstanding when the channel goes: the host fails every
    // one of them, before its report of the loss, after it or without one.
    // The session closes once and the next attempt waits the first delay of
    // the back-off; once the channel is back a session opens and carries
    // data.
    TEST(WriteResultsTests, ADisconnectionWithManyWritesOutstandingIsOneError)
    {
        constexpr std::size_t c_outstanding = 50;
        enum class Report
        {
            BeforeResults,
            AfterResults,
            None,
        };
        struct Case
        {
            std::string name;
            Report report;  // when the channel reports the loss
        };
        for (const Case& c : std::vector<Case>{{"the channel reports the loss first", Report::BeforeResults},
                                               {"the writes fail first", Report::AfterResults},
                                               {"only the writes fail", Report::None}})
        {
            SCOPED_TRACE(c.name);
            WritePair f;
            ASSERT_TRUE(f.WaitUp());
            f.host.Run([&] {
                f.pair->channel.HoldResults(0, true);
                f.pair->channel.ScriptResults(0, Results({{c_outstanding, SendDataRes::Failed}}));
                for (const Utils::ByteArray& m : Messages(c_outstanding, 100))
                {
                    f.a.transport->SendData(m);
                }
            });
            // The channel posts its report and the results in the order made here.
            f.host.Run([&] {
                if (c.report == Report::BeforeResults)
                {
                    f.pair->BreakLink();
                }
                f.pair->channel.HoldResults(0, false);
                if (c.report == Report::AfterResults)
                {
                    f.pair->BreakLink();
                }
            });
            ASSERT_TRUE(f.a.WaitState("Disconnected"));
            // The results and the session engine's events they posted have
            // all run after two more turns of the thread.
            f.host.Run([] {});
            f.host.Run([] {});
            EXPECT_EQ(f.ClientLines("Close session").size(), 1u);
            EXPECT_EQ(f.ClientLines("Trying to reconnect in"), std::vector<std::string>{"Trying to reconnect in 50 ms"});
            f.host.Run([&] { f.pair->RestoreLink(); });
            ASSERT_TRUE(f.WaitUp());
            f.host.Run([&] { f.a.transport->SendData(Message(10, 99)); });
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool arrived = false;
                f.host.Run([&] { arrived = !f.b.units.empty() && f.b.units.back() == Message(10, 99); });
                return arrived;
            }));
        }
    }

    // After a write fails, nothing is written until the session it broke
    // has ended; then the next session carries data, whether that end came
    // from the session's own handling of the error, or with its engine,
    // replaced for a new packet size before it handled it.
    TEST(WriteResultsTests, TheSessionAfterAFailedWriteCarriesData)
    {
        struct Case
        {
            std::string name;
            bool newPacketSize;  // the channel goes and comes back with another size at once
        };
        for (const Case& c : std::vector<Case>{{"the channel stays", false},
                                               {"the channel comes back with another packet size", true}})
        {
            SCOPED_TRACE(c.name);
            WritePair f;
            ASSERT_TRUE(f.WaitUp());
            f.host.Run([&] {
                f.pair->channel.HoldResults(0, true);
                f.pair->channel.ScriptResults(0, Results({{1, SendDataRes::Failed}}));
                f.a.transport->SendData(Message(10, 1));
            });
            // The channel posts the result and its reports in the order made here.
            f.host.Run([&] {
                f.pair->channel.HoldResults(0, false);
                if (c.newPacketSize)
                {
                    f.pair->BreakLink();
                    f.pair->channel.SetPacketSize(1000);
                    f.pair->RestoreLink();
                }
            });
            // The client's second session is up (the server's is, before it).
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return f.ClientLines("Session Connected").size() == 2; }));
            f.host.Run([&] { f.a.transport->SendData(Message(10, 2)); });
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool arrived = false;
                f.host.Run([&] { arrived = !f.b.units.empty() && f.b.units.back() == Message(10, 2); });
                return arrived;
            }));
            f.host.Run([&] { EXPECT_TRUE(f.b.units == std::vector<Utils::ByteArray>{Message(10, 2)}); });
        }
    }

    // A session ends while its engine holds a packet of its own for the
    // channel: the client's ping, or the server's pong to it, queued behind
    // a burst that the channel (room for one packet, its results held) has
    // no room for. It ends in a way that holds the writer until the
    // session's end: a write refused for good, a write cancelled until it is
    // given up, the channel lost and back before the engine handled the
    // loss. The next session's first packet waits behind that packet, and
    // both leave only on the room the writer owes its engine: both ends come
    // up again and carry a message sent afterwards. The controls: the same
    // with nothing queued, with the channel back after the engine handled
    // the loss, and with an engine replaced for a new packet size. The ping
    // comes 12 s into a session, so the rows run side by side.
    TEST(WriteResultsTests, TheNextSessionComesUpBehindAPacketTheEngineHeld)
    {
        constexpr std::size_t c_burst = 5;
        constexpr std::size_t c_maxCancels = VdiCommon::ChannelWriter::c_maxCancels;
        enum class End
        {
            Refused,               // the held write is refused for good; the channel stays
            GivenUp,               // the held write is cancelled until it is given up
            Reopened,              // the channel goes and is back before the engine handled it
            ReopenedAfterHandled,  // ... back once the engine handled the loss
            ReopenedResized,       // ... back at once with another packet size
        };
        struct Case
        {
            std::string name;
            bool fromClient;  // whose burst and loss: the client's, or the server's (the desktop side)
            End end;
            bool queued;      // the engine's own packet waits behind the burst
        };
        const std::vector<Case> cases = {
            {"client, refused, ping queued", true, End::Refused, true},
            {"client, given up, ping queued", true, End::GivenUp, true},
            {"client, reopened, ping queued", true, End::Reopened, true},
            {"client, refused", true, End::Refused, false},
            {"client, given up", true, End::GivenUp, false},
            {"client, reopened", true, End::Reopened, false},
            {"client, reopened after the loss was handled, ping queued", true, End::ReopenedAfterHandled, true},
            {"client, reopened with another size, ping queued", true, End::ReopenedResized, true},
            {"server, refused, pong queued", false, End::Refused, true},
            {"server, given up, pong queued", false, End::GivenUp, true},
            {"server, reopened, pong queued", false, End::Reopened, true},
            {"server, reopened after the loss was handled, pong queued", false, End::ReopenedAfterHandled, true},
        };
        const auto endOf = [](const Case& c) { return std::string(c.fromClient ? "R.Client." : "R.Server."); };
        std::vector<std::unique_ptr<WritePair>> pairs;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            pairs.push_back(std::make_unique<WritePair>());
            WritePair& f = *pairs.back();
            ASSERT_TRUE(f.WaitUp());
            const int side = c.fromClient ? 0 : 1;
            f.host.Run([&] {
                f.pair->channel.SetQueueLimit(side, 1);
                f.pair->channel.HoldResults(side, true);
                if (c.end == End::Refused)
                {
                    f.pair->channel.ScriptResults(side, Results({{1, SendDataRes::Failed}}));
                }
                if (c.end == End::GivenUp)
                {
                    f.pair->channel.ScriptResults(side, Results({{1 + c_maxCancels, SendDataRes::RemoteNotReady}}));
                }
                MbcContract::Recorder& from = c.fromClient ? f.a : f.b;
                for (const Utils::ByteArray& m : Messages(c_burst, 100))
                {
                    from.transport->SendData(m);
                }
            });
        }
        // The rows with nothing queued end their sessions first, well before
        // the ping.
        std::vector<std::size_t> order(cases.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return !cases[i].queued; });
        for (const std::size_t i : order)
        {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            WritePair& f = *pairs[i];
            const int side = c.fromClient ? 0 : 1;
            if (c.queued)
            {
                const std::string own = c.fromClient ? "Tx: Cmd:cmdPing" : "Tx: Cmd:cmdPong";
                ASSERT_TRUE(TestSupport::WaitUntil([&] { return !f.Lines(endOf(c), own).empty(); }));
            }
            // The channel posts its reports and the results in the order made here.
            f.host.Run([&] {
                if (c.end != End::Refused && c.end != End::GivenUp)
                {
                    f.pair->BreakLink();
                }
                f.pair->channel.HoldResults(side, false);
                if (c.end == End::ReopenedResized)
                {
                    f.pair->channel.SetPacketSize(1000);
                }
                if (c.end == End::Reopened || c.end == End::ReopenedResized)
                {
                    f.pair->RestoreLink();
                }
            });
            if (c.end == End::ReopenedAfterHandled)
            {
                ASSERT_TRUE(TestSupport::WaitUntil([&] { return !f.Lines(endOf(c), "Close session").empty(); }));
                f.host.Run([&] { f.pair->RestoreLink(); });
            }
        }
        // Both ends' second session is up: the sessions end and start on
        // their own timers, so the rows are waited for together.
        const auto secondSessionUp = [](WritePair& f) {
            return f.Lines("R.Client.", "Session Connected").size() >= 2 &&
                   f.Lines("R.Server.", "Session Connected").size() >= 2;
        };
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return std::all_of(pairs.begin(), pairs.end(), [&](const auto& f) { return secondSessionUp(*f); }); }));
        const Utils::ByteArray after = Message(10, 99);
        std::vector<bool> sentAfter;
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            WritePair& f = *pairs[i];
            const bool up = secondSessionUp(f);
            EXPECT_TRUE(up) << c.name << ": " << testing::PrintToString(f.Lines(endOf(c), "Session Connected"));
            sentAfter.push_back(up);
            if (up)
            {
                f.host.Run([&] { (c.fromClient ? f.a : f.b).transport->SendData(after); });
            }
        }
        const auto arrived = [&](std::size_t i) {
            WritePair& f = *pairs[i];
            bool got = false;
            f.host.Run([&] {
                const MbcContract::Recorder& to = cases[i].fromClient ? f.b : f.a;
                got = !to.units.empty() && to.units.back() == after;
            });
            return got;
        };
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            for (std::size_t i = 0; i < cases.size(); ++i)
            {
                if (sentAfter[i] && !arrived(i))
                {
                    return false;
                }
            }
            return true;
        }));
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            EXPECT_TRUE(!sentAfter[i] || arrived(i)) << cases[i].name << ": the message sent afterwards";
        }
    }
}
