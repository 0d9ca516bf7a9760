#include "VdiCommon/MbcAdapter.h"

#include "MediaBridgeControl/MbcTranspContract.h"
#include "Support/ConfigScenario.h"
#include "Support/ProcessStartup.h"
#include "VdiCommon/AdapterFixture.h"
#include "VdiCommon/PacketLossEmulator.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // Message threads need the process set up once (this binary's only registration).
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using AdapterTest::Messages;
    using MbcContract::Message;
    using MbcContract::Recorder;
    using MbcContract::ThreadHost;
    using MediaBridgeControl::TranspState;
    using VdiCommon::SendDataRes;

    // The shared fixture, with what b received read against what was sent.
    class AdapterFixture : public AdapterTest::AdapterFixture<>
    {
    public:
        using AdapterTest::AdapterFixture<>::AdapterFixture;

        // Indices of the messages b received, matched against what was sent.
        std::vector<int> ReceivedIndices(const std::vector<Utils::ByteArray>& sent)
        {
            std::vector<int> indices;
            host.Run([&] { indices = AdapterTest::SentIndices(b.units, sent); });
            return indices;
        }
    };

    TEST(MbcAdapterTests, PacketSizeIsTheChannelsCappedByTheBound)
    {
        struct Case
        {
            std::size_t channel;
            std::size_t expected;
        };
        for (const Case& c : std::vector<Case>{{1600, 1560}, {1000, 1000}})
        {
            SCOPED_TRACE(c.channel);
            AdapterFixture f(c.channel);
            ASSERT_TRUE(f.WaitUp());
            std::size_t largest = 0;
            f.host.Run([&] {
                f.pair->channel.SetFilter(1, [&largest](Utils::ByteArray& p) {
                    largest = std::max(largest, p.Size());
                    return true;
                });
                f.a.transport->SendData(Message(20000, 1));
            });
            ASSERT_TRUE(f.b.journal.WaitForSize(2));
            f.host.Run([&] {
                EXPECT_EQ(largest, c.expected);
                const std::wstring details = f.a.transport->GetState().details;
                EXPECT_NE(details.find(L"max packet " + std::to_wstring(c.expected) + L" bytes; sessions 1"),
                          std::wstring::npos)
                    << std::string(details.begin(), details.end());
            });
        }
    }

    // The client's session engines, by their log nodes, in the order they
    // first logged.
    std::vector<std::string> ClientEngineNodes(const std::vector<std::string>& lines)
    {
        const std::string parent = "R.Client.MbcAdapter.";
        std::vector<std::string> nodes;
        for (const std::string& line : lines)
        {
            if (line.rfind(parent + "Stl", 0) != 0) continue;
            const std::string node = line.substr(0, line.find_first_of(".|", parent.size()));
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
        }
        return nodes;
    }

    // A connection report with another size makes a new session engine of
    // that size on both sides; the session comes up again. The new engine is
    // made while the old one exists, then replaces it: its log node takes a
    // numbered name beside the old one's.
    TEST(MbcAdapterTests, NewPacketSizeAfterALossMakesANewEngine)
    {
        AdapterFixture f;
        ASSERT_TRUE(f.WaitUp());
        f.host.Run([&] { f.pair->BreakLink(); });
        ASSERT_TRUE(f.a.WaitState("Disconnected"));
        std::size_t largest = 0;
        f.host.Run([&] {
            f.pair->channel.SetPacketSize(1000);
            f.pair->RestoreLink();
        });
        ASSERT_TRUE(f.WaitUp());
        f.host.Run([&] {
            f.pair->channel.SetFilter(1, [&largest](Utils::ByteArray& p) {
                largest = std::max(largest, p.Size());
                return true;
            });
            f.a.transport->SendData(Message(5000, 1));
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool done = false;
            f.host.Run([&] { done = !f.b.units.empty() && f.b.units.back() == Message(5000, 1); });
            return done;
        }));
        f.host.Run([&] {
            EXPECT_EQ(largest, 1000u);
            const std::wstring details = f.a.transport->GetState().details;
            EXPECT_NE(details.find(L"max packet 1000 bytes"), std::wstring::npos);
            EXPECT_EQ(ClientEngineNodes(f.pair->LogLines()),
                      (std::vector<std::string>{"R.Client.MbcAdapter.StlClient", "R.Client.MbcAdapter.StlClient_err-0"}));
        });
    }

    // A lost channel or a failed write ends the session; the transport says
    // so, reconnects, and what arrives is never damaged, doubled or reordered.
    TEST(MbcAdapterTests, LostPacketsRestartTheSessionAndNothingArrivesDamaged)
    {
        struct Case
        {
            std::string name;
            std::function<void(AdapterTest::AdapterPair&)> fault;
        };
        const std::vector<Case> cases = {
            {"write failed", [](AdapterTest::AdapterPair& p) { p.channel.ScriptResults(0, {SendDataRes::Ok, SendDataRes::Failed}); }},
            {"link drops mid-message",
             [](AdapterTest::AdapterPair& p) {
                 auto count = std::make_shared<int>(0);
                 p.channel.SetFilter(1, [count, &p](Utils::ByteArray&) {
                     if (++*count == 3)
                     {
                         p.BreakLink();
                     }
                     return true;
                 });
             }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            AdapterFixture f;
            ASSERT_TRUE(f.WaitUp());
            const std::vector<Utils::ByteArray> sent = {Message(100, 0), Message(16 * 1024, 1), Message(50, 2)};
            f.host.Run([&] {
                c.fault(*f.pair);
                for (const Utils::ByteArray& m : sent)
                {
                    f.a.transport->SendData(m);
                }
            });
            ASSERT_TRUE(f.a.WaitState("Disconnected"));
            f.host.Run([&] {
                f.pair->channel.SetFilter(1, nullptr);
                f.pair->RestoreLink();
            });
            ASSERT_TRUE(f.WaitUp());
            const Utils::ByteArray after = Message(3000, 3);
            f.host.Run([&] { f.a.transport->SendData(after); });
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool done = false;
                f.host.Run([&] { done = !f.b.units.empty() && f.b.units.back() == after; });
                return done;
            }));
            std::vector<Utils::ByteArray> all = sent;
            all.push_back(after);
            const std::vector<int> got = f.ReceivedIndices(all);
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
            EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
            EXPECT_EQ(std::count(got.begin(), got.end(), -1), 0);
            EXPECT_LT(got.size(), all.size());  // the message hit by the loss is not delivered in part
        }
    }

    // Sends messages in order for as long as the transport has room, and
    // goes on when it says it has room again (rule 10).
    class Pacer
    {
    public:
        Pacer(Recorder& from, std::vector<Utils::ByteArray> messages) : m_from(from), m_messages(std::move(messages))
        {
            m_from.onSendRoom = [this] { Go(); };
        }
        ~Pacer() { m_from.onSendRoom = nullptr; }

        // On the transports' thread.
        void Go()
        {
            while (m_next < m_messages.size() && m_from.transport->HasSendRoom())
            {
                m_from.transport->SendData(m_messages[m_next++]);
            }
            waitedForRoom = waitedForRoom || m_next < m_messages.size();
        }

        bool waitedForRoom = false;

    private:
        Recorder& m_from;
        std::vector<Utils::ByteArray> m_messages;
        std::size_t m_next = 0;
    };

    // A burst's thousands of packets cross on one thread, every byte of them
    // checked several times over in a sanitizer build: the wait is scaled
    // there as the WebSocket loopback passes' is.
    testing::AssertionResult WaitUnits(AdapterFixture& f, Recorder& r, std::size_t count)
    {
        std::size_t n = 0;
        const testing::AssertionResult waited = TestSupport::WaitUntil(
            [&] {
                f.host.Run([&] { n = r.units.size(); });
                return n >= count;
            },
            TestSupport::kWaitLimit * ZevWebSock::tests::c_sanitizerSlowdown);
        if (!waited) return testing::AssertionFailure() << n << " of " << count << " arrived; " << waited.message();
        return waited;
    }

    // Bursts both ways through a channel with a small queue, also one that
    // completes its writes late for a while: each message arrives once, in
    // order; the channel never refuses a write for room (a packet goes whole
    // or waits), the transports hold the senders back, and no session ends.
    TEST(MbcAdapterTests, BurstsThroughASmallChannelQueueArriveWholeOnceInOrder)
    {
        struct Case
        {
            std::string name;
            std::size_t queue;
            std::size_t size;
            std::size_t count;
            bool lateResults;
        };
        const std::vector<Case> cases = {
            {"100 B", 8, 100, 2000, false},
            {"8 KiB", 8, 8 * 1024, 300, false},
            {"64 KiB, more chunks than the queue takes", 4, 64 * 1024, 50, false},
            {"100 B, writes completed late", 8, 100, 2000, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            AdapterFixture f;
            ASSERT_TRUE(f.WaitUp());
            const std::vector<Utils::ByteArray> toB = Messages(c.count, c.size, 0);
            const std::vector<Utils::ByteArray> toA = Messages(c.count, c.size, 7);
            Pacer fromA(f.a, toB);
            Pacer fromB(f.b, toA);
            f.host.Run([&] {
                f.pair->channel.SetQueueLimit(0, c.queue);
                f.pair->channel.SetQueueLimit(1, c.queue);
                f.pair->channel.HoldResults(0, c.lateResults);
                fromA.Go();
                fromB.Go();
            });
            if (c.lateResults)
            {
                f.host.Run([&] {
                    EXPECT_FALSE(f.a.transport->HasSendRoom());
                    f.pair->channel.HoldResults(0, false);
                });
            }
            ASSERT_TRUE(WaitUnits(f, f.b, c.count));
            ASSERT_TRUE(WaitUnits(f, f.a, c.count));
            f.host.Run([&] {
                EXPECT_TRUE(f.b.units == toB);
                EXPECT_TRUE(f.a.units == toA);
                EXPECT_EQ(f.pair->channel.Refused(0), 0u);
                EXPECT_EQ(f.pair->channel.Refused(1), 0u);
                EXPECT_TRUE(fromA.waitedForRoom);
                EXPECT_GT(f.a.sendRooms.load(), 0);
                EXPECT_EQ(f.a.states, std::vector<std::string>{"Connected"});
                EXPECT_EQ(f.b.states, std::vector<std::string>{"Connected"});
                // A message sent after the burst still crosses.
                f.a.transport->SendData(Message(10, 99));
            });
            ASSERT_TRUE(WaitUnits(f, f.b, c.count + 1));
        }
    }

    // Writes the channel refuses for room or whose host cancels them are
    // written again, in order: nothing is lost and the session goes on.
    TEST(MbcAdapterTests, RefusedAndCancelledWritesAreWrittenAgain)
    {
        for (const SendDataRes::EnumType refusal : {SendDataRes::TryLater, SendDataRes::RemoteNotReady})
        {
            SCOPED_TRACE(SendDataRes(refusal).ToString());
            AdapterFixture f;
            ASSERT_TRUE(f.WaitUp());
            // Ten messages of two chunks each; the last fourteen chunks of the
            // burst come back refused.
            const std::vector<Utils::ByteArray> sent = Messages(10, 3000, 0);
            f.host.Run([&] {
                std::deque<SendDataRes> results(6, SendDataRes::Ok);
                results.insert(results.end(), 14, refusal);
                f.pair->channel.ScriptResults(0, results);
                for (const Utils::ByteArray& m : sent)
                {
                    f.a.transport->SendData(m);
                }
            });
            ASSERT_TRUE(WaitUnits(f, f.b, sent.size()));
            f.host.Run([&] {
                EXPECT_TRUE(f.b.units == sent);
                EXPECT_EQ(f.a.states, std::vector<std::string>{"Connected"});
                EXPECT_EQ(f.b.states, std::vector<std::string>{"Connected"});
            });
        }
    }

    // While the owner pauses receiving, the peer's data is held, then
    // delivered in order once it reads on. Beyond its hold the transport
    // asks the channel to make the peer wait; the peer loses nothing.
    TEST(MbcAdapterTests, PausedReceivingHoldsAndReleasesInOrder)
    {
        AdapterFixture f;
        ASSERT_TRUE(f.WaitUp());
        const std::vector<Utils::ByteArray> sent = Messages(VdiCommon::RoadBounds::c_recvHold.items + 200, 100, 0);
        Pacer fromA(f.a, sent);
        f.host.Run([&] {
            f.b.transport->PauseRecv(true);
            fromA.Go();
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool paused = false;
            f.host.Run([&] { paused = f.pair->channel.RecvPaused(1); });
            return paused;
        }));
        f.host.Run([&] {
            EXPECT_TRUE(f.b.units.empty());
            f.b.transport->PauseRecv(false);
            // Delivered from a message of its own, not inside the call.
            EXPECT_TRUE(f.b.units.empty());
        });
        ASSERT_TRUE(WaitUnits(f, f.b, sent.size()));
        f.host.Run([&] {
            EXPECT_TRUE(f.b.units == sent);
            EXPECT_FALSE(f.pair->channel.RecvPaused(1));
            EXPECT_EQ(f.a.states, std::vector<std::string>{"Connected"});
        });
    }

    TEST(MbcAdapterTests, ChannelThatCannotBeMadeIsAFatalStateNotifiedLater)
    {
        ThreadHost host;
        Recorder events(host.Thread());
        std::unique_ptr<ZevLogV2::Log> log;
        std::unique_ptr<MediaBridgeControl::IMbcTransp> t;
        host.Run([&] {
            log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "NoChannel", false,
                                                  ZevLogV2::ChildrenDetach::Forbid);
            t = VdiCommon::CreateTransport(
                {host.Thread(), *log, false, events,
                 [](const VdiCommon::LlEnvToCreate&) { return std::unique_ptr<VdiCommon::ILowLevelTransport>(); },
                 boost::none, true});
            events.transport = t.get();
            EXPECT_EQ(events.journal.Size(), 0u);  // not inside the creation call
            EXPECT_EQ(t->GetState().state, TranspState::FatalError);
            t->SendData(Message(10, 1));
            t->Disconnect(true);
        });
        ASSERT_TRUE(events.journal.WaitForSize(1));
        EXPECT_EQ(events.journal.Entries(), std::vector<std::string>{"state FatalError"});
        host.Run([&] {
            t.reset();
            log.reset();
        });
    }

    TEST(MbcAdapterTests, PeerGoneForGoodLeavesTheOwnerDisconnected)
    {
        AdapterFixture f;
        ASSERT_TRUE(f.WaitUp());
        f.host.Run([&] {
            f.pair->DestroyB();
            f.b.transport = nullptr;
            f.pair->BreakLink();
        });
        ASSERT_TRUE(f.a.WaitState("Disconnected"));
        f.host.Run([&] {
            f.a.transport->SendData(Message(100, 1));  // refused, never buffered for later
            EXPECT_EQ(f.a.transport->GetState().state, TranspState::Disconnected);
        });
    }

    // Sessions that end before one connects wait longer each time: 50, 100,
    // 250, 500, 1000 ms ... between the attempts.
    TEST(MbcAdapterTests, ReconnectionBacksOff)
    {
        AdapterFixture f;
        ASSERT_TRUE(f.WaitUp());
        std::vector<std::chrono::steady_clock::time_point> attempts;
        f.host.Run([&] {
            // Every write of the client fails from now on.
            f.pair->channel.ScriptResults(0, std::deque<SendDataRes>(100, SendDataRes::Failed));
            f.pair->channel.onSend = [&attempts](int side) {
                if (side == 0)
                {
                    attempts.push_back(std::chrono::steady_clock::now());
                }
            };
            f.a.transport->SendData(Message(10, 1));
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            std::size_t n = 0;
            f.host.Run([&] { n = attempts.size(); });
            return n >= 7;
        }));
        f.host.Run([&] {
            f.pair->channel.onSend = nullptr;
            // attempts[0] is the data; each later one a new session's connect,
            // made after the delay that follows the previous failure.
            const int delays[] = {50, 100, 250, 500, 1000};
            for (std::size_t i = 0; i < 5; ++i)
            {
                const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i + 1] - attempts[i]);
                EXPECT_GE(gap.count(), delays[i] - 2) << i;
            }
        });
    }

    // The raw keys of config.ini: a packet-size cap that is a number from 1
    // up lowers the size; anything else is ignored, as is a malformed loss
    // option, and none of it ends the host.
    TEST(MbcAdapterTests, ConfiguredKeysAreUsedOrIgnoredNeverFatal)
    {
        struct Case
        {
            std::string config;
            std::size_t expected;
        };
        const std::vector<Case> cases = {
            {"MbcAdapterMaxPacketSize = 900\n", 900},
            {"MbcAdapterMaxPacketSize = 5000\n", 1560},
            {"MbcAdapterMaxPacketSize = 0\n", 1560},
            {"MbcAdapterMaxPacketSize = abc\n", 1560},
            {"MbcAdapterLoss = dropAfterSec\n", 1560},
            {"MbcAdapterLoss = dropAfterSec=1;dropAfterSec=2\n", 1560},
            {"MbcAdapterLoss = dropAfterSec=x;dropWholePack=true\n", 1560},
        };
        std::vector<TestSupport::ConfigScenario> scenarios;
        for (const Case& c : cases)
        {
            scenarios.push_back({c.config, c.config, [c](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks) {
                                     AppUtils::AppConfigInstanceSet(dir.Params());
                                     AdapterFixture f;
                                     checks.Expect(f.WaitUp(), "connected");
                                     std::size_t largest = 0;
                                     f.host.Run([&] {
                                         f.pair->channel.SetFilter(1, [&largest](Utils::ByteArray& p) {
                                             largest = std::max(largest, p.Size());
                                             return true;
                                         });
                                         f.a.transport->SendData(Message(5000, 1));
                                     });
                                     checks.Expect(f.b.journal.WaitForSize(2), "data arrived");
                                     f.host.Run([&] { checks.ExpectEq(largest, c.expected, "largest packet"); });
                                 }});
        }
        TestSupport::RunConfigScenarios(scenarios);
    }

    // The dropper's timeline on a clock the test moves.
    TEST(PacketLossEmulatorTests, DropsOnceAfterTheStartDelayAndTheFirstPause)
    {
        using Clock = VdiCommon::PacketLossEmulator::Clock;
        using std::chrono::milliseconds;
        struct Case
        {
            bool wholePack;
            std::vector<int> atMs;         // arrival times of packets
            std::vector<bool> dropped;     // expected
        };
        const std::vector<Case> cases = {
            // Nothing in the first 5 s; then the first packet after a pause of
            // 400 ms or more is dropped, and nothing more.
            {false, {0, 1000, 5000, 5100, 5499, 5900, 6500, 7000}, {false, false, false, false, false, true, false, false}},
            // Whole-pack: the first packet after the pause passes, the burst
            // after it is dropped up to the next pause.
            {true, {5000, 5500, 5600, 5700, 6200, 6800}, {false, false, true, true, false, false}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.wholePack);
            Clock::time_point now{};
            ZevLogV2::Log log(ZevLogV2::RootNode(), "Emu", false, ZevLogV2::ChildrenDetach::Forbid);
            VdiCommon::PacketLossEmulator emu(log, [&now] { return now; });
            emu.Enable(5, c.wholePack);
            std::vector<bool> dropped;
            for (int at : c.atMs)
            {
                now = Clock::time_point{} + milliseconds(at);
                dropped.push_back(emu.DropPacket(Message(10, at)));
            }
            EXPECT_EQ(dropped, c.dropped);
            EXPECT_EQ(emu.GetState(), VdiCommon::PacketLossEmulator::State::Completed);
        }
    }

    // The adapters' own lines through a session's start, a close by command
    // and the reconnection that follows; each expected text begins a line
    // ("<node>|<tag>|<text>", ids left out where they vary).
    TEST(MbcAdapterTests, LifeAndRefusalsAreLogged)
    {
        AdapterFixture f;
        ASSERT_TRUE(f.WaitUp());
        f.host.Run([&] {
            f.pair->A().Disconnect(false);
            f.pair->A().SendData(Utils::ByteArray(std::string("x")));
        });
        const std::vector<std::string> expected = {
            "R.Server.MbcAdapter|Info|Starting low level transport; is server true, auto-reconnect true",
            "R.Server.MbcAdapter|Info|LL transport event EvTrConn, maxPackSz: 1560 (tweaked)",
            "R.Server.MbcAdapter|Info|Init StlConnection on Server, maxPacketSize: 1560, respTimeout: 8000",
            "R.Server.MbcAdapter|Info|Connected: 0x",
            "R.Server.MbcAdapter|Info|State changed from: Disconnected, to: Connected",
            "R.Client.MbcAdapter|Info|Starting low level transport; is server false, auto-reconnect true",
            "R.Client.MbcAdapter|Info|Init StlConnection on Client, maxPacketSize: 1560, respTimeout: 8000",
            "R.Client.MbcAdapter|Info|Disconnect by command",
            "R.Client.MbcAdapter|Warning|Try to SendData to a IMbcTransp that in not connected state",
            "R.Client.MbcAdapter|Info|Disconnected: ",
            "R.Client.MbcAdapter|Info|State changed from: Connected, to: Disconnected",
            "R.Client.MbcAdapter|Info|Trying to reconnect in 50 ms",
            "R.Server.MbcAdapter|Info|Disconnected: ",
        };
        std::vector<std::string> lines;
        const bool found = TestSupport::WaitUntil([&] {
            f.host.Run([&] { lines = f.pair->LogLines(); });
            return std::all_of(expected.begin(), expected.end(), [&](const std::string& e) {
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.rfind(e, 0) == 0; });
            });
        });
        EXPECT_TRUE(found) << testing::PrintToString(expected) << "\nnot all in\n" << testing::PrintToString(lines);
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.find("|LogError|") != std::string::npos; }));
    }
}
