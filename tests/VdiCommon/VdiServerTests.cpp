// The desktop-side channel server over a scripted channel: when it exists at
// all, how it opens, reads and reopens the channel on its poller thread, how
// writes end in exactly one result on the owner's thread, what it logs, and
// that nothing reaches the owner once the transport is gone, and that it
// is called on its owner's thread only.

#include "VdiCommon/VdiServer.h"

#include "FakeChannelHandle.h"
#include "MediaBridgeControl/MbcTranspContract.h"
#include "Support/DeathTest.h"
#include "Support/WaitUntil.h"
#include "ZevLogV2/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using MbcContract::ChannelRecorder;
    using MbcContract::ThreadHost;
    using testing::ElementsAre;
    using testing::HasSubstr;
    using testing::StartsWith;
    using VdiCommon::ChannelReadResult;
    using VdiCommon::ChannelReadStatus;
    using VdiCommon::SendDataRes;
    using VdiServerTest::FakeChannel;

    const std::string c_driver = "R.Srv.VdiVirtChImpl.Driver|Info|";

    ChannelReadResult Read(ChannelReadStatus::EnumType status, const std::string& bytes = std::string())
    {
        return {status, bytes.empty() ? Utils::ByteArray() : Utils::ByteArray(bytes)};
    }

    // The first write is taken; the channel refuses every later one for
    // room, at every try.
    FakeChannel::Script FirstWriteTakenThenRefused()
    {
        FakeChannel::Script script;
        script.writes.push_back(SendDataRes::Ok);
        script.writes.insert(script.writes.end(), 10000, SendDataRes::TryLater);
        return script;
    }

    // A server over a fake channel, owned on a thread of its own; the owner's
    // events are recorded, the server logs under "R.Srv".
    class ServerFixture
    {
    public:
        explicit ServerFixture(FakeChannel::Script script = FakeChannel::Script(), bool inDesktop = true)
            : channel(std::move(script))
        {
            host.Run([&] {
                transport = VdiCommon::CreateLowLevelTransport(
                    {host.Thread(), m_log, owner,
                     [inDesktop]() -> boost::optional<VdiCommon::VdiInfo> {
                         if (!inDesktop) return boost::none;
                         return VdiCommon::VdiInfo{ZandorAppSetup::VdiMode::VMware, L"", L"", false};
                     },
                     channel.Factory()});
            });
        }
        ~ServerFixture()
        {
            Destroy();
            EXPECT_EQ(owner.offThread.load(), 0);
            EXPECT_EQ(channel.OffThreadCalls(), 0);
        }

        void Start()
        {
            host.Run([&] { transport->Start(); });
        }
        void Destroy()
        {
            host.Run([&] { transport.reset(); });
        }

        // Sends a packet; its result is appended to `results`, or -1 when
        // the callback ran inside SendPacket.
        void Send(const Utils::ByteArray& packet)
        {
            auto inside = std::make_shared<bool>(true);
            transport->SendPacket(packet, [this, inside](const SendDataRes& r) {
                results.push_back(*inside ? -1 : r.CastToInt());
                resultJournal.Add("result");
            });
            *inside = false;
        }

        // The info records written so far, "<node path>|Info|<text>". The
        // poller writes them on its own thread, under the root's lock.
        std::vector<std::string> LogLines()
        {
            std::lock_guard<Platform::MutexRecursive> lock(m_capture.root.LogMutex());
            std::vector<std::string> info;
            for (const std::string& line : m_capture.Lines())
            {
                if (line.find("|Info|") != std::string::npos) info.push_back(line);
            }
            return info;
        }

        ThreadHost host;
        ChannelRecorder owner{host.Thread()};
        FakeChannel channel;
        std::unique_ptr<VdiCommon::ILowLevelTransport> transport;
        std::vector<int> results;   // on the thread only
        TestSupport::Journal resultJournal;

    private:
        LogTest::CapturedRoot m_capture;
        ZevLogV2::Log m_log{m_capture.root.RootNode(), "Srv"};
    };

    TEST(VdiServerTests, NothingRunsBeforeStart)
    {
        {
            ServerFixture outside(FakeChannel::Script(), false);
            outside.host.Run([&] { EXPECT_EQ(outside.transport, nullptr); });
            EXPECT_TRUE(outside.LogLines().empty());
        }
        ServerFixture f;
        f.host.Run([&] {
            ASSERT_NE(f.transport, nullptr);
            f.Send(Utils::ByteArray(std::string("early")));
            // Without a poller the result comes at once, before SendPacket returns.
            EXPECT_EQ(f.results, std::vector<int>{-1});
        });
        f.Destroy();
        EXPECT_EQ(f.channel.Calls().Size(), 0u);
        EXPECT_EQ(f.owner.journal.Size(), 0u);
        EXPECT_TRUE(f.LogLines().empty());
    }

    // One open attempt per tick until the channel opens; the owner hears of
    // it on its own thread; the statistics count every attempt.
    TEST(VdiServerTests, OpensAfterFailedAttemptsAndLogsItsStatistics)
    {
        FakeChannel::Script script;
        script.failOpens = 3;
        script.maxPacket = 1400;
        ServerFixture f(script);
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        f.host.Run([&] { EXPECT_THAT(f.owner.reports, ElementsAre(std::make_pair(true, std::size_t(1400)))); });
        f.Destroy();
        EXPECT_THAT(f.channel.Calls().Entries(),
                    ElementsAre("open failed", "open failed", "open failed", "open", "handle closed"));

        const std::vector<std::string> lines = f.LogLines();
        ASSERT_GE(lines.size(), 5u);
        EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                    ElementsAre(c_driver + "State changed: Unknown -> NoHandle", c_driver + "Channel connected",
                                c_driver + "State changed: NoHandle -> Connected"));
        EXPECT_THAT(lines[lines.size() - 2], StartsWith(c_driver + "Try connect stats: Avg "));
        EXPECT_THAT(lines[lines.size() - 2], HasSubstr(" ms, cnt 4"));
        EXPECT_THAT(lines.back(), StartsWith(c_driver + "Read channel stats: "));
    }

    TEST(VdiServerTests, StatisticsOfNothingMeasuredReadNotAvailable)
    {
        FakeChannel::Script script;
        script.failOpens = 1000000;
        ServerFixture f(script);
        f.Start();
        f.Destroy();
        EXPECT_EQ(f.LogLines().back(), c_driver + "Read channel stats: N/A");
    }

    // Each read delivers at most one packet; empty reads and other statuses
    // deliver nothing; a closed channel is reported, and reopened on a
    // later tick.
    TEST(VdiServerTests, ReadsDeliverPacketsAndAClosedChannelIsReopened)
    {
        FakeChannel::Script script;
        script.reads = {Read(ChannelReadStatus::Ok, "one"), Read(ChannelReadStatus::Ok),
                        Read(ChannelReadStatus::Failed, "junk"), Read(ChannelReadStatus::Ok, "two"),
                        Read(ChannelReadStatus::Closed)};
        ServerFixture f(script);
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(5));
        EXPECT_THAT(f.owner.journal.Entries(), ElementsAre("up", "packet", "packet", "down", "up"));
        f.host.Run([&] {
            EXPECT_THAT(f.owner.reports, ElementsAre(std::make_pair(true, std::size_t(1600)),
                                                     std::make_pair(false, std::size_t(0)),
                                                     std::make_pair(true, std::size_t(1600))));
            EXPECT_THAT(f.owner.packets,
                        ElementsAre(Utils::ByteArray(std::string("one")), Utils::ByteArray(std::string("two"))));
        });
        EXPECT_THAT(f.channel.Calls().Entries(),
                    ElementsAre("open", "read Ok", "read Ok", "read Failed", "read Ok", "read Closed", "handle closed",
                                "open"));
        const std::vector<std::string> lines = f.LogLines();
        const auto closed = std::find(lines.begin(), lines.end(), c_driver + "Channel closed");
        ASSERT_NE(closed, lines.end());
        EXPECT_EQ(*(closed - 1), c_driver + "State changed: Connected -> NoHandle");
    }

    // Every packet ends in exactly one result, later, on the owner's thread:
    // the channel's own answer, or "Failed" when nothing could be written. A
    // channel that answers "TryLater" gets the packet again at the next tick,
    // and the packets behind it wait: the order holds.
    TEST(VdiServerTests, EveryWriteEndsInOneResultOnTheOwnersThread)
    {
        FakeChannel::Script script;
        script.writes = {SendDataRes::Ok, SendDataRes::TryLater, SendDataRes::TryLater, SendDataRes::RemoteNotReady,
                         SendDataRes::Failed};
        ServerFixture f(script);
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        const std::vector<Utils::ByteArray> packets = {Utils::ByteArray(std::string("a")),
                                                       Utils::ByteArray(std::string(1600, 'b')),
                                                       Utils::ByteArray(std::string("c")),
                                                       Utils::ByteArray(std::string("d"))};
        f.host.Run([&] {
            for (const Utils::ByteArray& p : packets) f.Send(p);
            f.Send(Utils::ByteArray(std::size_t(16)));   // empty: never written
        });
        ASSERT_TRUE(f.resultJournal.WaitForSize(5));
        f.host.Run([&] {
            EXPECT_THAT(f.results, ElementsAre(SendDataRes::Ok, SendDataRes::RemoteNotReady, SendDataRes::Failed,
                                               SendDataRes::Ok, SendDataRes::Failed));
        });
        EXPECT_EQ(f.channel.Written(),
                  (std::vector<Utils::ByteArray>{packets[0], packets[1], packets[1], packets[1], packets[2], packets[3]}));
    }

    // Each result reaches the owner in a message of its own, in the order
    // the poller gave results and connection reports: a write that fails as
    // the channel closes is answered after the report of the close, even
    // while an earlier result still waits to be delivered.
    TEST(VdiServerTests, ResultsAndConnectionReportsKeepThePollersOrder)
    {
        // The second write is refused until the channel closes.
        ServerFixture f(FirstWriteTakenThenRefused());
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        const auto opens = [&f] {
            const std::vector<std::string> calls = f.channel.Calls().Entries();
            return std::count(calls.begin(), calls.end(), "open");
        };
        f.host.Run([&] {
            // The owner's thread is busy here: what the poller posts waits.
            for (const std::string packet : {"a", "b"})
            {
                f.transport->SendPacket(Utils::ByteArray(packet), [&f](const SendDataRes& r) {
                    f.owner.journal.Add("result " + r.ToString());
                });
            }
            // "open", then both writes: the first one's result is posted.
            ASSERT_TRUE(f.channel.Calls().WaitForSize(3));
            f.channel.QueueReads({Read(ChannelReadStatus::Closed)});
            // The tick after the one that closed it opens the channel again.
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return opens() == 2; }));
        });
        ASSERT_TRUE(f.owner.journal.WaitForSize(5));
        f.host.Run([] {});
        EXPECT_THAT(f.owner.journal.Entries(), ElementsAre("up", "result Ok", "down", "result Failed", "up"));
    }

    // A full queue holds back instead of failing: at most
    // c_vdiServerMaxWrites packets are on their way, CanSend says so, a packet
    // beyond answers "TryLater" and writes nothing, and OnSendRoom follows.
    TEST(VdiServerTests, FullQueueRefusesForRoomAndSaysWhenThereIsRoom)
    {
        FakeChannel::Script script;
        script.writes = {SendDataRes::TryLater, SendDataRes::TryLater};
        ServerFixture f(script);
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        std::vector<Utils::ByteArray> packets;
        for (std::size_t i = 0; i < VdiCommon::c_vdiServerMaxWrites; ++i)
        {
            packets.push_back(Utils::ByteArray(std::to_string(i)));
        }
        f.host.Run([&] {
            EXPECT_TRUE(f.transport->CanSend(VdiCommon::c_vdiServerMaxWrites));
            EXPECT_FALSE(f.transport->CanSend(VdiCommon::c_vdiServerMaxWrites + 1));
            for (const Utils::ByteArray& p : packets) f.Send(p);
            EXPECT_FALSE(f.transport->CanSend(1));
            f.Send(Utils::ByteArray(std::string("beyond")));
        });
        ASSERT_TRUE(f.resultJournal.WaitForSize(packets.size() + 1));
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            const std::vector<std::string> e = f.owner.journal.Entries();
            return std::find(e.begin(), e.end(), "room") != e.end();
        }));
        f.host.Run([&] {
            // The refusal comes first: the others wait for the channel.
            EXPECT_EQ(f.results.front(), SendDataRes::TryLater);
            EXPECT_EQ(std::count(f.results.begin(), f.results.end(), SendDataRes::Ok), std::ptrdiff_t(packets.size()));
            EXPECT_TRUE(f.transport->CanSend(VdiCommon::c_vdiServerMaxWrites));
        });
        std::vector<Utils::ByteArray> written = f.channel.Written();
        ASSERT_EQ(written.size(), packets.size() + 2);  // the first one twice refused
        written.erase(written.begin(), written.begin() + 2);
        EXPECT_EQ(written, packets);
    }

    // While the owner pauses receiving nothing is read: the peer's packets
    // stay in the channel, and come once it reads on.
    TEST(VdiServerTests, PausedReceivingReadsNothing)
    {
        ServerFixture f;
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        f.host.Run([&] {
            f.transport->PauseRecv(true);
            f.channel.QueueReads({Read(ChannelReadStatus::Ok, "waits")});
            // Refused at once and at the next tick: a tick passes with
            // reading paused before the write is answered.
            f.channel.ScriptWrites({SendDataRes::TryLater, SendDataRes::TryLater});
            f.Send(Utils::ByteArray(std::string("tick")));
        });
        ASSERT_TRUE(f.resultJournal.WaitForSize(1));
        f.host.Run([&] {
            EXPECT_EQ(f.results, std::vector<int>{SendDataRes::Ok});
            EXPECT_TRUE(f.owner.packets.empty());
            f.transport->PauseRecv(false);
        });
        ASSERT_TRUE(f.owner.journal.WaitForSize(2));
        f.host.Run([&] { EXPECT_THAT(f.owner.packets, ElementsAre(Utils::ByteArray(std::string("waits")))); });
        // The read came only after the ticks of the paused writes.
        EXPECT_THAT(f.channel.Calls().Entries(), ElementsAre("open", "write 4", "write 4", "write 4", "read Ok"));
    }

    // A burst is read in one tick, not one packet per tick: a write answered
    // at the next tick finds every packet of the burst delivered before it.
    TEST(VdiServerTests, BurstIsReadInOneTick)
    {
        ServerFixture f;
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        std::vector<ChannelReadResult> burst;
        for (int i = 0; i < 100; ++i)
        {
            burst.push_back(Read(ChannelReadStatus::Ok, std::to_string(i)));
        }
        std::size_t deliveredBeforeResult = 0;
        f.host.Run([&] {
            f.channel.QueueReads(burst);
            // Refused at once and at the next tick: answered a tick after the
            // one that read the burst.
            f.channel.ScriptWrites({SendDataRes::TryLater, SendDataRes::TryLater});
            auto* owner = &f.owner;
            f.transport->SendPacket(Utils::ByteArray(std::string("w")), [&deliveredBeforeResult, owner, &f](const SendDataRes&) {
                deliveredBeforeResult = owner->packets.size();
                f.resultJournal.Add("result");
            });
        });
        ASSERT_TRUE(f.resultJournal.WaitForSize(1));
        f.host.Run([&] { EXPECT_EQ(deliveredBeforeResult, burst.size()); });
    }

    TEST(VdiServerTests, WriteWithoutAnOpenChannelFails)
    {
        FakeChannel::Script script;
        script.failOpens = 1000000;
        ServerFixture f(script);
        f.Start();
        f.host.Run([&] { f.Send(Utils::ByteArray(std::string("lost"))); });
        ASSERT_TRUE(f.resultJournal.WaitForSize(1));
        f.host.Run([&] { EXPECT_EQ(f.results, std::vector<int>{SendDataRes::Failed}); });
        EXPECT_TRUE(f.channel.Written().empty());
    }

    // Results and packets still on their way when the owner destroys the
    // transport never reach it: the owner binds them without a guard.
    TEST(VdiServerTests, NothingReachesTheOwnerOnceTheTransportIsGone)
    {
        ServerFixture f;
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        f.host.Run([&] {
            // The owner's thread is busy here: what the poller posts waits.
            f.channel.QueueReads({Read(ChannelReadStatus::Ok, "late")});
            EXPECT_TRUE(f.channel.Calls().WaitForSize(2));   // "open", "read Ok": the packet is posted
            for (int i = 0; i < 20; ++i) f.Send(Utils::ByteArray(std::string("x")));
            f.transport.reset();
        });
        f.host.Run([] {});
        f.host.Run([&] {
            EXPECT_TRUE(f.results.empty());
            EXPECT_EQ(f.owner.packets.size(), 0u);
        });
        EXPECT_EQ(f.channel.Calls().Entries().back(), "handle closed");
    }

    // An owner about to let the transport go has every write answered inside
    // AbandonWrites: a result the driver decided and a refusal for room, not
    // delivered yet, with what they said, first; then the writes the driver
    // holds (one the channel keeps refusing and those behind it) "Failed",
    // in order, and those are never written afterwards. Nothing is answered
    // twice.
    TEST(VdiServerTests, AbandonedWritesAreAnsweredAtOnceAndThoseNotMadeNeverAre)
    {
        ServerFixture f(FirstWriteTakenThenRefused());
        f.Start();
        ASSERT_TRUE(f.owner.journal.WaitForSize(1));
        std::vector<Utils::ByteArray> packets;
        for (std::size_t i = 0; i <= VdiCommon::c_vdiServerMaxWrites; ++i)
        {
            packets.push_back(Utils::ByteArray(std::to_string(i)));
        }
        const std::vector<int> failed(VdiCommon::c_vdiServerMaxWrites - 1, SendDataRes::Failed);
        f.host.Run([&] {
            // The last one is refused for room.
            for (const Utils::ByteArray& p : packets) f.Send(p);
            f.transport->AbandonWrites();
            ASSERT_EQ(f.results.size(), packets.size());
            // The driver's answer to the first and the refusal were decided
            // first, in either order.
            EXPECT_THAT(std::vector<int>(f.results.begin(), f.results.begin() + 2),
                        testing::UnorderedElementsAre(SendDataRes::Ok, SendDataRes::TryLater));
            EXPECT_EQ(std::vector<int>(f.results.begin() + 2, f.results.end()), failed);
            // A tick's read reaches the owner once the driver has gone on.
            f.channel.QueueReads({Read(ChannelReadStatus::Ok, "tick")});
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            const std::vector<std::string> e = f.owner.journal.Entries();
            return std::find(e.begin(), e.end(), "packet") != e.end();
        }));
        f.host.Run([] {});
        f.host.Run([&] { EXPECT_EQ(f.results.size(), packets.size()); });
        const std::vector<Utils::ByteArray> written = f.channel.Written();
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written.front(), packets[0]);
        EXPECT_TRUE(std::all_of(written.begin() + 1, written.end(),
                                [&](const Utils::ByteArray& w) { return w == packets[1]; }));
    }

    // Every entry of the owner's side, called on another thread than the
    // owner's, is fatal.
    TEST(VdiServerDeathTest, EveryEntryOffTheOwnersThreadIsFatal)
    {
        using Call = std::function<void(VdiCommon::ILowLevelTransport&)>;
        const std::vector<std::pair<std::string, Call>> entries = {
            {"SendPacket",
             [](VdiCommon::ILowLevelTransport& t) {
                 t.SendPacket(Utils::ByteArray(std::string("x")), [](const SendDataRes&) {});
             }},
            {"CanSend", [](VdiCommon::ILowLevelTransport& t) { t.CanSend(1); }},
            {"PauseRecv", [](VdiCommon::ILowLevelTransport& t) { t.PauseRecv(true); }},
            {"Start", [](VdiCommon::ILowLevelTransport& t) { t.Start(); }},
        };
        std::vector<TestSupport::DeathCase> cases;
        for (const auto& [name, call] : entries)
        {
            cases.push_back({name,
                             [call = call] {
                                 ServerFixture f;
                                 call(*f.transport);
                             },
                             SIGTERM, TestSupport::ContainsInOrder({"Not in thread context"})});
        }
        TestSupport::ExpectDeaths(cases);
    }
}
