// The shared-memory ring transport: a server and a client in this process
// (each on the test's message thread), a raw segment playing a broken or
// hostile peer, and a second process for the cross-process cases.

#include "QtSharedMemTransp/QtSharedMemTransp.h"
#include "QtSharedMemTransp/Segment.h"
#include "QtSharedMemTransp/SegmentOpen.h"
#include "QtSharedMemTransp/ShMemTestKit.h"

#include "Support/DeathTest.h"
#include "Support/ProcessStartup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using namespace ShMemTest;
    using QtSharedMemTransp::ITransp;
    namespace Seg = QtSharedMemTransp::Segment;

    constexpr std::int32_t c_longTimeoutMs = 600000;

    QString KeyFileOf(const std::string& segName)
    {
        return QtSharedMemTransp::SegmentOpen::KeyFile(Utils::StringToQString(segName));
    }

    bool KeyFileExists(const std::string& segName) { return QFile::exists(KeyFileOf(segName)); }

    // The key files under which this process's servers make their segments
    // before they give them a name: none may stay behind.
    std::vector<std::string> OwnKeyFiles()
    {
        const QString prefix = QStringLiteral("zev_shm_%1_").arg(::getpid());
        std::vector<std::string> res;
        for (const QString& file : QFileInfo(KeyFileOf("any")).dir().entryList({prefix + "*"}, QDir::Files))
        {
            res.push_back(file.toStdString());
        }
        return res;
    }

    class TranspTests : public testing::Test
    {
    protected:
        TranspTests() : server(host.Thread()), client(host.Thread()) {}
        ~TranspTests() override
        {
            host.Run([&] {
                cli.reset();
                srv.reset();
            });
            EXPECT_EQ(server.offThread.load(), 0);
            EXPECT_EQ(client.offThread.load(), 0);
        }

        void MakeServer(std::uint32_t toClient, std::uint32_t toServer)
        {
            host.Run([&] { srv = ShMemTest::MakeServer(name.Narrow(), server, toClient, toServer, c_longTimeoutMs); });
        }

        void MakeClient()
        {
            host.Run([&] { cli = ShMemTest::MakeClient(name.Narrow(), client, c_longTimeoutMs); });
        }

        std::string ServerState()
        {
            std::string s;
            host.Run([&] { s = Utils::WstringToUtf8(srv->GetStatus().ToString()); });
            return s;
        }

        Host host;
        SegmentName name;
        EventRecorder server;
        EventRecorder client;
        std::unique_ptr<ITransp> srv;
        std::unique_ptr<ITransp> cli;
    };

    TEST_F(TranspTests, SegmentLayoutIsExact)
    {
        MakeServer(16, 24);
        RawSegment raw(name.Narrow());
        ASSERT_TRUE(raw.Attach());
        ASSERT_GE(raw.Size(), 80);
        std::vector<std::uint8_t> created(80, 0);
        const std::vector<std::uint8_t> head = {0x07, 0xA3, 0x00, 0x56, 16, 0, 0, 0, 24, 0, 0, 0};
        std::copy(head.begin(), head.end(), created.begin());
        EXPECT_EQ(std::vector<std::uint8_t>(raw.Data(), raw.Data() + 80), created);

        MakeClient();
        ASSERT_TRUE(server.WaitFor("state state 'Connected'"));
        host.Run([&] {
            srv->Send(Utils::ByteArray(std::string("abc")));
            cli->Send(Utils::ByteArray(std::string("wxyz")));
        });
        ASSERT_TRUE(client.WaitForBytes(3));
        ASSERT_TRUE(server.WaitForBytes(4));
        host.Run([&] {});  // the polls that took the bytes have published their indices

        std::vector<std::uint8_t> expected = created;
        auto put = [&](std::size_t offs, std::uint32_t v) { std::memcpy(expected.data() + offs, &v, 4); };
        put(20, 1);                          // a client is attached
        put(24, 3);                          // ring 1: W and R after "abc"
        put(28, 3);
        std::memcpy(expected.data() + 32, "abc", 3);
        put(48, 4);                          // ring 2 at 32 + A: W and R after "wxyz"
        put(52, 4);
        std::memcpy(expected.data() + 56, "wxyz", 4);
        std::vector<std::uint8_t> actual(raw.Data(), raw.Data() + 80);
        // The ticks only have to change; they are checked elsewhere.
        std::fill(actual.begin() + 12, actual.begin() + 20, 0);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(client.Received(), std::vector<std::uint8_t>({'a', 'b', 'c'}));
        EXPECT_EQ(server.Received(), std::vector<std::uint8_t>({'w', 'x', 'y', 'z'}));
    }

    // Rings of 16 bytes force every item through partial writes and wraps.
    // Each round stays below the send queue's limit (8 rings).
    TEST_F(TranspTests, SmallRingsCarryEveryByteInOrderBothWays)
    {
        MakeServer(16, 17);
        MakeClient();
        ASSERT_TRUE(server.WaitFor("state state 'Connected'"));
        ASSERT_TRUE(client.WaitFor("state state 'Connected'"));
        std::vector<std::uint8_t> toClient;
        std::vector<std::uint8_t> toServer;
        for (int i = 0; i < 12; ++i)
        {
            host.Run([&] {
                const Utils::ByteArray a = Pattern(1 + static_cast<std::size_t>(i) * 9, i);
                const Utils::ByteArray b = Pattern(100 - static_cast<std::size_t>(i) * 8, 100 + i);
                srv->Send(a);
                cli->Send(b);
                toClient.insert(toClient.end(), a.Data(), a.Data() + a.Size());
                toServer.insert(toServer.end(), b.Data(), b.Data() + b.Size());
            });
            ASSERT_TRUE(client.WaitForBytes(toClient.size()));
            ASSERT_TRUE(server.WaitForBytes(toServer.size()));
        }
        EXPECT_EQ(client.Received(), toClient);
        EXPECT_EQ(server.Received(), toServer);
        for (const std::string& e : client.journal.Entries())
        {
            if (e.rfind("data ", 0) == 0)
            {
                EXPECT_LE(std::stoi(e.substr(5)), 15) << e;
            }
        }
        for (const std::string& e : server.journal.Entries())
        {
            if (e.rfind("data ", 0) == 0)
            {
                EXPECT_LE(std::stoi(e.substr(5)), 16) << e;
            }
        }
    }

    TEST_F(TranspTests, BothSidesTickWhileConnected)
    {
        MakeServer(64, 64);
        MakeClient();
        ASSERT_TRUE(server.WaitFor("state state 'Connected'"));
        RawSegment raw(name.Narrow());
        ASSERT_TRUE(raw.Attach());
        for (std::size_t offs : {Seg::c_offsServerTick, Seg::c_offsClientTick})
        {
            const std::uint32_t first = raw.Get(offs);
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return raw.Get(offs) != first; })) << offs;
        }
    }

    TEST_F(TranspTests, PeerThatLeavesOrStopsTickingIsLost)
    {
        // The client goes: it writes 2 into the attach flag.
        MakeServer(64, 64);
        MakeClient();
        ASSERT_TRUE(server.WaitFor("state state 'Connected'"));
        host.Run([&] { cli.reset(); });
        ASSERT_TRUE(server.WaitFor("state state 'Disconnected': Disc by header value"));
        host.Run([&] { srv.reset(); });

        // A client that attached and then froze: its tick never moves.
        SegmentName frozenName;
        EventRecorder survivor(host.Thread());
        std::unique_ptr<ITransp> s;
        host.Run([&] { s = ShMemTest::MakeServer(frozenName.Narrow(), survivor, 64, 64, 100); });
        RawSegment raw(frozenName.Narrow());
        ASSERT_TRUE(raw.Attach());
        raw.Set(Seg::c_offsAttachFlag, 1);
        ASSERT_TRUE(survivor.WaitFor("state state 'Disconnected': Disc timeout"));
        EXPECT_EQ(survivor.NonData(),
                  std::vector<std::string>({"state state 'Connected'", "state state 'Disconnected': Disc timeout"}));
        EXPECT_EQ(raw.Get(Seg::c_offsAttachFlag), 2u);
        host.Run([&] { s.reset(); });
    }

    // The raw segment plays a client that writes into its ring and then
    // leaves or stops ticking, while the server's user has paused receiving:
    // what the client wrote is still taken and announced, ahead of the end.
    TEST_F(TranspTests, WhatTheOtherSideWroteBeforeItsEndIsTakenAheadOfTheEnd)
    {
        struct Case
        {
            std::string name;
            std::int32_t timeoutMs;
            bool leaves;  // else it only stops ticking (it never ticks here)
            std::string end;
        };
        const std::vector<Case> cases = {
            {"the client leaves", c_longTimeoutMs, true, "state state 'Disconnected': Disc by header value"},
            {"the client stops ticking", 100, false, "state state 'Disconnected': Disc timeout"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SegmentName segName;
            EventRecorder events(host.Thread());
            std::unique_ptr<ITransp> t;
            host.Run([&] {
                t = ShMemTest::MakeServer(segName.Narrow(), events, 64, 64, c.timeoutMs);
                t->PauseRecv(true);
            });
            RawSegment raw(segName.Narrow());
            ASSERT_TRUE(raw.Attach());
            const std::size_t ring2 = Seg::Ring2Offset(64);
            std::memcpy(raw.Data() + ring2 + 8, "abcde", 5);
            raw.Set(ring2, 5);
            raw.Set(Seg::c_offsAttachFlag, 1);
            ASSERT_TRUE(events.WaitFor("state state 'Connected'"));
            if (c.leaves) raw.Set(Seg::c_offsAttachFlag, 2);
            ASSERT_TRUE(events.WaitFor(c.end));
            EXPECT_EQ(events.journal.Entries(), std::vector<std::string>({"state state 'Connected'", "data 5", c.end}));
            EXPECT_EQ(events.Received(), std::vector<std::uint8_t>({'a', 'b', 'c', 'd', 'e'}));
            host.Run([&] { t.reset(); });
        }
    }

    TEST_F(TranspTests, SendOutsideConnectedEndsInError)
    {
        MakeServer(64, 64);
        host.Run([&] { srv->Send(Utils::ByteArray(std::string("early"))); });
        ASSERT_TRUE(server.WaitFor("state state 'Error': Sending data in a wrong state 'Initial'"));
        // A client can no longer join the ended server.
        MakeClient();
        ASSERT_TRUE(client.WaitFor("state state 'Error': segment in use"));
    }

    // A peer that attached but never reads keeps the queue where the test
    // puts it.
    TEST_F(TranspTests, SendQueueIsBoundedByFactorTimesRing)
    {
        MakeServer(16384, 16384);
        RawSegment raw(name.Narrow());
        ASSERT_TRUE(raw.Attach());
        raw.Set(Seg::c_offsAttachFlag, 1);
        ASSERT_TRUE(server.WaitFor("state state 'Connected'"));
        host.Run([&] {
            srv->Send(Pattern(131072, 1));  // 16383 go into the ring, 114689 wait
            srv->Send(Pattern(16383, 2));   // exactly 131072 wait
        });
        EXPECT_EQ(ServerState(), "state 'Connected'");
        host.Run([&] { srv->Send(Pattern(1, 3)); });
        EXPECT_EQ(ServerState(), "state 'Error': send queue limit");
    }

    TEST_F(TranspTests, EmptyQueueIsAnnouncedOnceEverythingIsInTheRing)
    {
        MakeServer(16, 16);
        RawSegment raw(name.Narrow());
        ASSERT_TRUE(raw.Attach());
        raw.Set(Seg::c_offsAttachFlag, 1);
        ASSERT_TRUE(server.WaitFor("state state 'Connected'"));
        host.Run([&] { srv->Send(Pattern(10, 1)); });
        host.Run([&] {});
        EXPECT_EQ(server.NonData(), std::vector<std::string>({"state state 'Connected'", "empty"}));
        host.Run([&] { srv->Send(Pattern(20, 2)); });  // 5 bytes of room: 15 wait
        host.Run([&] {});
        EXPECT_EQ(server.NonData().size(), 2u);
        raw.Set(28, raw.Get(24));  // the peer reads everything
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return server.NonData().size() == 3; }));
        EXPECT_EQ(server.NonData().back(), "empty");
        EXPECT_EQ(raw.Get(24), 14u);  // (10 + 20) mod 16
    }

    // An empty Send is queued like any other and ends in the notice once
    // everything queued before it is in the ring, so that a sender that
    // waits for the notice after its Send gets it.
    TEST_F(TranspTests, EmptySendEndsInTheEmptyNoticeLikeAnyOther)
    {
        struct Case
        {
            std::string name;
            std::vector<std::size_t> sends;     // 0: an empty Send
            std::vector<std::string> before;    // the journal before the peer reads
            std::vector<std::string> after;     // and once it has read everything
        };
        const std::string connected = "state state 'Connected'";
        const std::vector<Case> cases = {
            {"into a ring with room", {0}, {connected, "empty"}, {connected, "empty"}},
            {"behind bytes that wait for room", {20, 0}, {connected}, {connected, "empty"}},
            {"into a full ring", {15, 0}, {connected, "empty"}, {connected, "empty", "empty"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SegmentName segName;
            EventRecorder events(host.Thread());
            std::unique_ptr<ITransp> t;
            host.Run([&] { t = ShMemTest::MakeServer(segName.Narrow(), events, 16, 16, c_longTimeoutMs); });
            RawSegment raw(segName.Narrow());
            ASSERT_TRUE(raw.Attach());
            raw.Set(Seg::c_offsAttachFlag, 1);
            ASSERT_TRUE(events.WaitFor(connected));
            host.Run([&] {
                for (std::size_t size : c.sends) t->Send(Pattern(size, 1));
            });
            host.Run([&] {});  // the notices posted by the Sends have run
            EXPECT_EQ(events.journal.Entries(), c.before);
            raw.Set(28, raw.Get(24));  // the peer reads everything
            EXPECT_TRUE(events.journal.WaitForSize(c.after.size()));
            host.Run([&] { EXPECT_EQ(t->GetStatus().state, QtSharedMemTransp::Status::Connected); });
            EXPECT_EQ(events.journal.Entries(), c.after);
            host.Run([&] { t.reset(); });
        }
    }

    TEST_F(TranspTests, ForeignOrBrokenSegmentIsRefusedWithoutWriting)
    {
        struct Case
        {
            std::string name;
            int size;
            std::vector<std::pair<std::size_t, std::uint32_t>> fields;
            std::string state;
            bool writesFlag;  // only a segment of another magic gets flag 2
        };
        const std::uint32_t magic = Seg::c_magic;
        const std::vector<Case> cases = {
            {"under 40 bytes", 36, {{0, magic}, {4, 0}, {8, 0}}, "state 'Error': bad segment size", false},
            {"other magic", 100, {{0, 0x12345678}, {4, 16}, {8, 16}}, "state 'Error': wrong magic", true},
            {"ring 1 of 0", 100, {{0, magic}, {4, 0}, {8, 16}}, "state 'Error': bad segment size", false},
            {"ring 2 of 1", 100, {{0, magic}, {4, 16}, {8, 1}}, "state 'Error': bad segment size", false},
            {"rings beyond the segment", 100, {{0, magic}, {4, 40}, {8, 40}}, "state 'Error': bad segment size", false},
            {"rings wrapping 32 bits", 100, {{0, magic}, {4, 0xFFFFFFF0}, {8, 0x20}}, "state 'Error': bad segment size", false},
            {"own write index out of range", 100, {{0, magic}, {4, 16}, {8, 16}, {48, 16}}, "state 'Error': bad index", false},
            {"own read index out of range", 100, {{0, magic}, {4, 16}, {8, 16}, {28, 99}}, "state 'Error': bad index", false},
            {"client attached", 100, {{0, magic}, {4, 16}, {8, 16}, {20, 1}}, "state 'Error': segment in use", false},
            {"a side has left", 100, {{0, magic}, {4, 16}, {8, 16}, {20, 2}}, "state 'Error': segment in use", false},
            {"flag 7", 100, {{0, magic}, {4, 16}, {8, 16}, {20, 7}}, "state 'Error': segment in use", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SegmentName segName;
            RawSegment raw(segName.Narrow());
            ASSERT_TRUE(raw.Create(c.size));
            for (const auto& [offs, value] : c.fields) raw.Set(offs, value);
            std::vector<std::uint8_t> before = raw.Bytes();
            EventRecorder events(host.Thread());
            std::unique_ptr<ITransp> t;
            std::string state;
            host.Run([&] {
                t = ShMemTest::MakeClient(segName.Narrow(), events, c_longTimeoutMs);
                state = Utils::WstringToUtf8(t->GetStatus().ToString());
            });
            EXPECT_EQ(state, c.state);
            ASSERT_TRUE(events.WaitFor("state " + c.state));
            host.Run([&] { t.reset(); });
            if (c.writesFlag) before[20] = 2;
            EXPECT_EQ(raw.Bytes(), before);
        }
    }

    // A client of this process attached to a raw segment that plays its
    // server, with rings of 16 bytes; made and destroyed on the host thread.
    class ClientOfRawServer
    {
    public:
        explicit ClientOfRawServer(Host& host) : m_host(host), raw(m_name.Narrow()), events(host.Thread()) {}
        ~ClientOfRawServer()
        {
            m_host.Run([&] { client.reset(); });
        }

        // Makes the segment and the client; true once the client is connected.
        bool Connect()
        {
            if (!raw.Create(40 + 16 + 16)) return false;
            raw.Set(Seg::c_offsMagic, Seg::c_magic);
            raw.Set(Seg::c_offsToClientSize, 16);
            raw.Set(Seg::c_offsToServerSize, 16);
            m_host.Run([&] { client = ShMemTest::MakeClient(m_name.Narrow(), events, c_longTimeoutMs); });
            return events.WaitFor("state state 'Connected'");
        }

    private:
        Host& m_host;
        SegmentName m_name;

    public:
        RawSegment raw;
        EventRecorder events;
        std::unique_ptr<ITransp> client;
    };

    // The raw segment plays a server that corrupts an index the client reads.
    TEST_F(TranspTests, PeerIndexOutOfRangeEndsTheConnection)
    {
        struct Case
        {
            std::string name;
            std::size_t offs;
            bool clientSends;  // the client has bytes of its own to write as well
        };
        const std::vector<Case> cases = {
            {"server's write index", 24, false},
            {"server's read index", 52, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ClientOfRawServer peer(host);
            ASSERT_TRUE(peer.Connect());
            peer.raw.Set(c.offs, 16);
            if (c.clientSends) host.Run([&] { peer.client->Send(Pattern(4, 1)); });
            EXPECT_TRUE(peer.events.WaitFor("state state 'Error': bad index"));
            EXPECT_EQ(peer.raw.Get(Seg::c_offsAttachFlag), 2u);
        }
    }

    // A peer that rewrites its index while this side copies: the copy seam
    // of Buff stores `value` at `target` once, between the look at the index
    // and the copy. The seam runs on the transport's thread, so the index is
    // written as a peer writes it, by an atomic store, also by the test's
    // own thread before.
    struct RewriteAtCopy
    {
        static inline std::atomic<std::uint8_t*> target{nullptr};
        static inline std::uint32_t value = 0;
        static void Seam()
        {
            if (std::uint8_t* const t = target.exchange(nullptr)) Seg::Store(t, 0, value);
        }
    };

    // The raw segment plays a server (rings of 16 bytes) whose index moves
    // where no sound reader or writer could take it, also in the middle of
    // the client's copy: the copy goes by the index as it was looked at,
    // the client's next look finds the index broken, and the connection ends
    // as "bad index"; the process lives on.
    TEST_F(TranspTests, PeerIndexThatMovesWhereNoPeerCouldEndsTheConnection)
    {
        constexpr std::size_t c_ring1W = 24;
        constexpr std::size_t c_ring1Data = 32;
        constexpr std::size_t c_ring2R = 52;
        struct Case
        {
            std::string name;
            std::function<void(RawSegment&, ITransp&, Host&)> act;
            std::vector<std::string> journal;  // the client's, to its end
        };
        const auto rewriteAtCopy = [](RawSegment& raw, std::size_t offs, std::uint32_t value) {
            RewriteAtCopy::value = value;
            RewriteAtCopy::target = raw.Data() + offs;
        };
        const std::string connected = "state state 'Connected'";
        const std::string bad = "state state 'Error': bad index";
        const std::vector<Case> cases = {
            {"the server's read index goes past the ring while the client writes",
             [&](RawSegment& raw, ITransp& t, Host& h) {
                 rewriteAtCopy(raw, c_ring2R, 16);
                 h.Run([&] { t.Send(Pattern(20, 1)); });  // 15 go into the ring, 5 wait
             },
             {connected, bad}},
            {"the server's write index goes past the ring while the client reads",
             [&](RawSegment& raw, ITransp&, Host&) {
                 rewriteAtCopy(raw, c_ring1W, 16);
                 std::memcpy(raw.Data() + c_ring1Data, "abcde", 5);
                 Seg::Store(raw.Data(), c_ring1W, 5);
             },
             {connected, "data 5", bad}},
            {"the server's read index goes beyond what the client wrote",
             [&](RawSegment& raw, ITransp& t, Host& h) {
                 h.Run([&] { t.Send(Pattern(10, 1)); });
                 raw.Set(c_ring2R, 10);                   // the server reads it all
                 h.Run([&] { t.Send(Pattern(4, 2)); });   // looks at 10, writes up to 14
                 raw.Set(c_ring2R, 5);                    // back: 9 bytes unread again
             },
             {connected, "empty", "empty", bad}},
        };
        const std::shared_ptr<void> removeSeam(nullptr, [](void*) { QtSharedMemTransp::Buff::SetCopySeam(nullptr); });
        QtSharedMemTransp::Buff::SetCopySeam(&RewriteAtCopy::Seam);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ClientOfRawServer peer(host);
            ASSERT_TRUE(peer.Connect());
            c.act(peer.raw, *peer.client, host);
            EXPECT_TRUE(peer.events.WaitFor(bad));
            EXPECT_EQ(peer.events.journal.Entries(), c.journal);
            EXPECT_EQ(RewriteAtCopy::target.exchange(nullptr), nullptr) << "no copy ran";
            EXPECT_EQ(peer.raw.Get(Seg::c_offsAttachFlag), 2u);
        }
    }

    TEST_F(TranspTests, SegmentThatCannotBeMadeOrFoundIsAnError)
    {
        MakeClient();
        const std::string attachError = "state 'Error': unable to attach to memory, name '" + name.Narrow() + "': ";
        std::string state;
        host.Run([&] { state = Utils::WstringToUtf8(cli->GetStatus().ToString()); });
        EXPECT_EQ(state.rfind(attachError, 0), 0u) << state;
        EXPECT_GT(state.size(), attachError.size()) << "the reason of QSharedMemory";
        ASSERT_TRUE(client.WaitFor("state " + state));
        MakeServer(64, 64);
        EventRecorder second(host.Thread());
        std::unique_ptr<ITransp> twin;
        host.Run([&] {
            twin = ShMemTest::MakeServer(name.Narrow(), second, 64, 64, c_longTimeoutMs);
            state = Utils::WstringToUtf8(twin->GetStatus().ToString());
            twin.reset();  // leaves the first server's segment alone
        });
        EXPECT_EQ(state, "state 'Error': unable to create memory, name '" + name.Narrow() +
                             "': QSharedMemory::create: already exists");
        EXPECT_EQ(ServerState(), "state 'Initial'");
        host.Run([&] { cli.reset(); });
        MakeClient();
        EXPECT_TRUE(server.WaitFor("state state 'Connected'"));
    }

    // The name is only a key: characters that paths or keys treat specially
    // make no difference. A name the system cannot take as a key is refused
    // through the state, as any failure to make the segment.
    TEST_F(TranspTests, NamesAreKeysAndAnUnusableOneIsRefused)
    {
        struct Case
        {
            std::string suffix;
            std::string serverState;  // how its state begins
            std::string clientState;
        };
        const std::string created = "state 'Connected'";
        const std::vector<Case> cases = {
            {"/slash", created, created},
            {" space", created, created},
            {":colon\\back", created, created},
            {"-too-long-" + std::string(300, 'x'), "state 'Error': unable to create memory, name '",
             "state 'Error': unable to attach to memory, name '"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.suffix);
            SegmentName segName(name.Narrow() + c.suffix);
            RemoveStale(segName.Narrow());
            EventRecorder s(host.Thread());
            EventRecorder cl(host.Thread());
            std::unique_ptr<ITransp> ts;
            std::unique_ptr<ITransp> tc;
            host.Run([&] {
                ts = ShMemTest::MakeServer(segName.Narrow(), s, 64, 64, c_longTimeoutMs);
                tc = ShMemTest::MakeClient(segName.Narrow(), cl, c_longTimeoutMs);
            });
            ASSERT_TRUE(s.journal.WaitForSize(1));
            ASSERT_TRUE(cl.journal.WaitForSize(1));
            EXPECT_EQ(s.journal.Entries()[0].rfind("state " + c.serverState, 0), 0u) << s.journal.Entries()[0];
            EXPECT_EQ(cl.journal.Entries()[0].rfind("state " + c.clientState, 0), 0u) << cl.journal.Entries()[0];
            host.Run([&] {
                tc.reset();
                ts.reset();
            });
        }
    }

    TEST_F(TranspTests, ProfileWithoutNameIsFatal)
    {
        TestSupport::ExpectDeaths({
            {"empty name",
             [] {
                 Host h;
                 h.Run([] { QtSharedMemTransp::CreateClient(QtSharedMemTransp::ClientProfile{}); });
             },
             SIGTERM, TestSupport::ContainsInOrder({"!name.isEmpty()"})},
        });
    }

    // Qt guards the making of a segment and every attach with a key file and
    // a system semaphore that belong to whichever QSharedMemory object made
    // them, in whatever process, and that object takes both away when it
    // goes; its detach also removes a segment it finds unattached. Others who
    // use the name (a client that came too early, a tool that looks at the
    // segment) must make neither side fail. Each look here is a QSharedMemory
    // of its own that attaches and goes, as another process would; every
    // round has a name of its own, so that a look that outlives a round's
    // server leaves the next round's name alone. Once the looks stop, no
    // segment of a round is left. (A round's key file may be: a look whose
    // key came from an earlier file of the same inode, reused by the system,
    // can be the last to leave a segment, and Qt then removes that earlier
    // file's path instead. The next server of the name clears such a file.)
    TEST_F(TranspTests, OthersLookingAtTheNameDisturbNeitherSide)
    {
        constexpr int c_rounds = 1000;
        // The looker's state outlives the test: a semaphore of Qt's lock
        // that a killed process left at zero would stall the looker for ever.
        struct Looker
        {
            std::string base;
            std::atomic<int> round{0};
            std::atomic<int> looks{0};
            std::atomic<bool> stop{false};
            std::atomic<bool> done{false};
            std::string Name(int r) const { return base + "-" + std::to_string(r); }
        };
        const auto looker = std::make_shared<Looker>();
        looker->base = name.Narrow();
        std::thread([looker] {
            while (!looker->stop)
            {
                QSharedMemory look(Utils::StringToQString(looker->Name(looker->round)));
                look.attach(QSharedMemory::ReadOnly);
                ++looker->looks;
            }
            looker->done = true;
        }).detach();
        const std::shared_ptr<void> stopLooker(nullptr, [&](void*) {
            looker->stop = true;
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return looker->done.load(); })) << "the looker is stalled";
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return looker->looks > 0; }));
        for (int round = 0; round < c_rounds; looker->round = ++round)
        {
            const std::string segName = looker->Name(round);
            std::string serverState;
            std::string clientState;
            host.Run([&] {
                srv = ShMemTest::MakeServer(segName, server, 64, 64, c_longTimeoutMs);
                cli = ShMemTest::MakeClient(segName, client, c_longTimeoutMs);
                serverState = Utils::WstringToUtf8(srv->GetStatus().ToString());
                clientState = Utils::WstringToUtf8(cli->GetStatus().ToString());
                cli.reset();
                srv.reset();
            });
            ASSERT_EQ(serverState, "state 'Initial'") << "round " << round;
            ASSERT_EQ(clientState, "state 'Connected'") << "round " << round;
        }
        looker->stop = true;
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return looker->done.load(); }));
        for (int round = 0; round < c_rounds; ++round)
        {
            EXPECT_FALSE(ServerReady(looker->Name(round))) << "round " << round;
        }
        EXPECT_EQ(OwnKeyFiles(), std::vector<std::string>());
    }

    // A server's segment is visible under the name only through the name's
    // key file, which lives exactly as long as the segment can be found:
    // the server's own key file is gone once the name is given, the last
    // one to leave the segment removes the name's, and a new server of the
    // name then starts without finding anything in its way.
    TEST_F(TranspTests, KeyFileOfTheNameLivesAsLongAsTheSegment)
    {
        struct Case
        {
            std::string name;
            bool clientStaysAfterServer;
        };
        const std::vector<Case> cases = {
            {"the client leaves first", false},
            {"the server leaves first", true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SegmentName segName(name.Narrow() + "-" + std::to_string(&c - cases.data()));
            EventRecorder s(host.Thread());
            EventRecorder cl(host.Thread());
            std::unique_ptr<ITransp> ts;
            std::unique_ptr<ITransp> tc;
            EXPECT_FALSE(KeyFileExists(segName.Narrow()));
            host.Run([&] { ts = ShMemTest::MakeServer(segName.Narrow(), s, 64, 64, c_longTimeoutMs); });
            EXPECT_TRUE(KeyFileExists(segName.Narrow()));
            EXPECT_EQ(OwnKeyFiles(), std::vector<std::string>());
            host.Run([&] { tc = ShMemTest::MakeClient(segName.Narrow(), cl, c_longTimeoutMs); });
            ASSERT_TRUE(s.WaitFor("state state 'Connected'"));
            host.Run([&] { (c.clientStaysAfterServer ? ts : tc).reset(); });
            EXPECT_TRUE(KeyFileExists(segName.Narrow())) << "while the other side is attached";
            host.Run([&] { (c.clientStaysAfterServer ? tc : ts).reset(); });
            EXPECT_FALSE(KeyFileExists(segName.Narrow()));

            EventRecorder again(host.Thread());
            std::string state;
            host.Run([&] {
                ts = ShMemTest::MakeServer(segName.Narrow(), again, 64, 64, c_longTimeoutMs);
                state = Utils::WstringToUtf8(ts->GetStatus().ToString());
                ts.reset();
            });
            EXPECT_EQ(state, "state 'Initial'");
            EXPECT_FALSE(KeyFileExists(segName.Narrow()));
        }
    }

    TEST_F(TranspTests, PeerInAnotherProcessEchoesAndSeesTheServerLeave)
    {
        MakeServer(16384, 16384);
        PeerProcess peer("echo", name.Narrow());
        ASSERT_TRUE(peer.Started());
        ASSERT_TRUE(server.WaitFor("state state 'Connected'"));
        std::vector<std::uint8_t> sent;
        host.Run([&] {
            for (int i = 0; i < 20; ++i)
            {
                const Utils::ByteArray a = Pattern(500 + static_cast<std::size_t>(i) * 37, i);
                srv->Send(a);
                sent.insert(sent.end(), a.Data(), a.Data() + a.Size());
            }
        });
        ASSERT_TRUE(server.WaitForBytes(sent.size()));
        EXPECT_EQ(server.Received(), sent);
        host.Run([&] { srv.reset(); });
        EXPECT_EQ(peer.WaitExit(), 0);
    }

    // System V segments outlive their processes. What a killed server left
    // and nobody uses is taken over by the next server of the name, and so
    // is a key file without a segment (left by a program killed before it
    // made its segment); a segment that is still in use, or that is not one
    // of this transport, is not touched.
    TEST_F(TranspTests, SegmentLeftByAKilledServerIsTakenOverWhenNobodyUsesIt)
    {
        struct Case
        {
            std::string role;       // what the killed peer process left
            bool clientStays;       // a client of this process still attached
            std::string serverState;
        };
        const std::string exists = "state 'Error': unable to create memory, name '";
        const std::vector<Case> cases = {
            {"crash", false, "state 'Initial'"},
            {"crash", true, exists},
            {"foreign", false, exists},
            {"keyfile", false, "state 'Initial'"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.role + (c.clientStays ? " with its client" : ""));
            SegmentName segName(name.Narrow() + "-" + c.role + (c.clientStays ? "-client" : ""));
            if (c.role == "keyfile")
            {
                QFile file(KeyFileOf(segName.Narrow()));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            else
            {
                PeerProcess killed(c.role, segName.Narrow());
                ASSERT_TRUE(killed.Started());
                ASSERT_EQ(killed.WaitExit(), 0);
            }
            EventRecorder stayer(host.Thread());
            EventRecorder next(host.Thread());
            std::unique_ptr<ITransp> stays;
            std::unique_ptr<ITransp> t;
            std::string state;
            host.Run([&] {
                if (c.clientStays) stays = ShMemTest::MakeClient(segName.Narrow(), stayer, c_longTimeoutMs);
                t = ShMemTest::MakeServer(segName.Narrow(), next, 64, 64, c_longTimeoutMs);
                state = Utils::WstringToUtf8(t->GetStatus().ToString());
            });
            EXPECT_EQ(state.substr(0, c.serverState.size()), c.serverState) << state;
            if (c.serverState == exists)
            {
                EXPECT_EQ(state, exists + segName.Narrow() + "': QSharedMemory::create: already exists");
            }
            else
            {
                // The new segment is the one a client finds.
                EventRecorder joiner(host.Thread());
                std::unique_ptr<ITransp> j;
                host.Run([&] { j = ShMemTest::MakeClient(segName.Narrow(), joiner, c_longTimeoutMs); });
                EXPECT_TRUE(next.WaitFor("state state 'Connected'"));
                host.Run([&] { j.reset(); });
            }
            host.Run([&] {
                t.reset();
                stays.reset();
            });
        }
    }

    // The second process of the cross-process cases: this binary started by
    // PeerProcess with the role and the segment name in its environment.
    TEST(ShMemPeer, DISABLED_Run)
    {
        const char* value = std::getenv(PeerVariable());
        if (value == nullptr) GTEST_SKIP() << "started only as a peer process";
        const std::string text(value);
        const std::string role = text.substr(0, text.find(':'));
        const std::string segment = text.substr(text.find(':') + 1);
        Host host;
        if (role == "foreign")
        {
            // Another program's segment under the name (zeros), left when it
            // ended; made without Qt's lock, whose semaphore would outlive
            // this process as well.
            const auto mem = QtSharedMemTransp::SegmentOpen::ForName(Utils::StringToQString(segment));
            std::_Exit(mem->create(64) ? 0 : 3);
        }
        if (role == "crash")
        {
            // A server that never gets to clean up.
            EventRecorder events(host.Thread());
            host.Run([&] {
                auto t = ShMemTest::MakeServer(segment, events, 64, 64, c_longTimeoutMs);
                std::_Exit(t->GetStatus().state == QtSharedMemTransp::Status::Initial ? 0 : 3);
            });
        }
        ASSERT_EQ(role, "echo");
        std::unique_ptr<ITransp> t;
        std::atomic<bool> connected{false};
        std::atomic<bool> ended{false};
        host.Run([&] {
            QtSharedMemTransp::ClientProfile p;
            p.name = Utils::WidenBytes(segment);
            p.pollMs = 5;
            p.callback = [&](const QtSharedMemTransp::Event& e) {
                if (e.tag == QtSharedMemTransp::Event::Data) t->Send(e.data);
                if (e.tag != QtSharedMemTransp::Event::StateChanged) return;
                const QtSharedMemTransp::Status s = t->GetStatus();
                if (s.state == QtSharedMemTransp::Status::Connected) connected = true;
                if (s.state == QtSharedMemTransp::Status::Disconnected && s.text == L"Disc by header value") ended = true;
            };
            t = QtSharedMemTransp::CreateClient(p);
        });
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return ended.load(); }));
        EXPECT_TRUE(connected.load());
        host.Run([&] { t.reset(); });
    }
}
