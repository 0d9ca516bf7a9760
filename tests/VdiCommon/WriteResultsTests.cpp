// What the session transport makes of its host's write results, judged by
// the peer's session: a cancelled write is written again and nothing passes
// it (the peer takes each packet once, in order, and its session goes on),
// a disconnection that fails every write the host held is one transport
// error, one session close and one step of the reconnection back-off, and
// the session after a failed write carries data again.

#include "MediaBridgeControl/MbcTranspContract.h"
#include "VdiCommon/AdapterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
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
        // The client's log lines that hold `text`.
        std::vector<std::string> ClientLines(const std::string& text)
        {
            std::vector<std::string> found;
            host.Run([&] {
                for (const std::string& line : pair->LogLines())
                {
                    if (line.rfind("R.Client.", 0) == 0 && line.find(text) != std::string::npos)
                    {
                        found.push_back(line.substr(line.rfind('|') + 1));
                    }
                }
            });
            return found;
        }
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
}
