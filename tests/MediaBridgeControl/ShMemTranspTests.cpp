// The shared-memory byte transport: the contract suite over a server and a
// client in this process, the arguments by application mode, the arrays
// held until the other side attaches, the state it reports, and its flow
// control against a reader that pauses.

#include "MediaBridgeControl/BurstSender.h"
#include "MediaBridgeControl/MbcTranspContract.h"
#include "MediaBridgeControl/ShMemTransp.h"
#include "QtSharedMemTransp/Segment.h"
#include "QtSharedMemTransp/ShMemTestKit.h"

#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/LogCapture.h"
#include "iCore/MsgThreadFn.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>

namespace
{
    using MediaBridgeControl::IMbcTransp;
    using MediaBridgeControl::ShMemArg;
    using MediaBridgeControl::ShMemTransp;
    namespace Seg = QtSharedMemTransp::Segment;

    // The plug-in's sizes.
    ShMemArg PluginArg(const std::string& name) { return ShMemArg{name, 16384, 1}; }

    TEST(ShMemArgTests, ArgumentsFollowTheApplicationMode)
    {
        EXPECT_EQ(PluginArg("seg").ToString(), "name 'seg' buff '16384' chunks '1'");
        struct Case
        {
            AppUtils::ZandorAppMode mode;
            std::uint32_t buffSize;
            std::uint32_t chunks;
        };
        const std::vector<Case> cases = {
            {AppUtils::ZandorAppMode::VdiModule, 65536, 4},
            {AppUtils::ZandorAppMode::VdiModuleOrvane, 16384, 1},
        };
        const TestSupport::DeathTestFolder folder;
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            SCOPED_TRACE(AppUtils::ToString(c.mode));
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
                const boost::filesystem::path dir = folder.File(std::to_string(i));
                boost::filesystem::create_directories(dir / "data");
                Utils::StringToFile((dir / "config.ini").string(), "");
                setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
                ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
                    L"config.ini", L"", L"", c.mode, ZandorAppSetup::VdiMode::VMware, dir));
                const ShMemArg arg = ShMemArg::GetShMemArg("bridge");
                checks.ExpectEq(arg.name, std::string("bridge"), "name");
                checks.ExpectEq(arg.buffSize, c.buffSize, "buffSize");
                checks.ExpectEq(arg.chunks, c.chunks, "chunks");
                checks.ExpectEq(arg.buffSize / arg.chunks, 16384u, "piece size");
            });
        }
        TestSupport::ExpectDeaths({
            {"empty name", [] { ShMemArg::GetShMemArg(""); }, SIGTERM,
             TestSupport::ContainsInOrder({"!shMemName.empty()"})},
        });
    }

    class ShMemTranspTests : public testing::Test
    {
    protected:
        ShMemTranspTests()
            : owner(host.Thread()), peer(host.Thread()), m_log(m_capture.root.RootNode(), "Owner")
        {
        }
        ~ShMemTranspTests() override
        {
            host.Run([&] {
                client.reset();
                server.reset();
            });
            EXPECT_EQ(owner.offThread.load(), 0);
            EXPECT_EQ(peer.offThread.load(), 0);
        }

        void MakeServer()
        {
            host.Run([&] {
                server = std::make_unique<ShMemTransp>(m_log, PluginArg(name.Narrow()), owner, true);
                owner.transport = server.get();
            });
        }
        void MakeClient()
        {
            host.Run([&] {
                client = std::make_unique<ShMemTransp>(m_log, PluginArg(name.Narrow()), peer, false);
                peer.transport = client.get();
            });
        }
        std::wstring ServerState()
        {
            std::wstring s;
            host.Run([&] { s = server->GetState().ToString(); });
            return s;
        }
        ZevLogV2::Log& Log() { return m_log; }
        std::vector<std::string> Lines()
        {
            std::vector<std::string> lines;
            host.Run([&] { lines = m_capture.Lines(); });
            return lines;
        }

        MbcContract::ThreadHost host;
        ShMemTest::SegmentName name;
        MbcContract::Recorder owner;  // of the server
        MbcContract::Recorder peer;   // of the client
        std::unique_ptr<IMbcTransp> server;
        std::unique_ptr<IMbcTransp> client;

    private:
        LogTest::CapturedRoot m_capture;
        ZevLogV2::Log m_log;
    };

    // Before the client attaches, the server holds what it is given up to
    // its bound (as much as the ring's send queue takes: 131072 bytes at the
    // plug-in's sizes), then has no room; what it took anyway is not lost.
    TEST_F(ShMemTranspTests, ServerHoldsUpToItsBoundUntilTheClientAttaches)
    {
        MakeServer();
        EXPECT_EQ(ServerState(), L"FatalError");  // waiting for its client, without a text
        std::vector<Platform::byte> sent;
        std::size_t held = 0;
        host.Run([&] {
            const auto send = [&](std::size_t size) {
                const Utils::ByteArray a = MbcContract::Message(size, static_cast<int>(held));
                server->SendData(a);
                sent.insert(sent.end(), a.Data(), a.Data() + a.Size());
                held += size;
            };
            // Bounded: a server that never says "no room" fails the count below.
            for (int i = 0; i < 64 && server->HasSendRoom(); ++i) send(held < 3200 ? 100 : 16384);
            send(100);  // beyond the bound, taken all the same
        });
        EXPECT_EQ(held, 3200 + 8 * 16384 + 100);
        EXPECT_EQ(ServerState(), L"FatalError");
        MakeClient();
        ASSERT_TRUE(owner.WaitState("Connected"));
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            std::size_t n = 0;
            host.Run([&] { n = peer.bytes.size(); });
            return n >= sent.size();
        }));
        host.Run([&] {
            EXPECT_EQ(peer.bytes, sent);
            EXPECT_TRUE(server->HasSendRoom());
            EXPECT_EQ(owner.sendRooms.load(), 1);
            EXPECT_EQ(owner.states, std::vector<std::string>({"Connected"}));
        });
        const std::vector<std::string> lines = Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "R.Owner.ShMemTransp|Info|Server name '" + name.Narrow() + "' buff '16384' chunks '1'"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "R.Owner.ShMemTransp|Info|STATE state 'Connected' >> Connected"),
                  lines.end());
    }

    // The ring connects in a poll and tells of it in a posted message.
    // Arrays given in between go to the ring at once, behind the held ones.
    TEST_F(ShMemTranspTests, ArraysBeforeTheConnectionNoticeFollowTheHeldOnes)
    {
        MakeServer();
        std::vector<Platform::byte> sent;
        const auto send = [&](int first, int end) {  // on the host thread
            for (int i = first; i < end; ++i)
            {
                const Utils::ByteArray a = MbcContract::Message(100, i);
                server->SendData(a);
                sent.insert(sent.end(), a.Data(), a.Data() + a.Size());
            }
        };
        host.Run([&] { send(0, 32); });
        ShMemTest::RawSegment raw(name.Narrow());
        ASSERT_TRUE(raw.Attach());
        raw.Set(Seg::c_offsAttachFlag, 1);

        // The probe posts itself again until the ring has connected. One
        // probe is always queued, so it runs before the notice that the
        // connecting poll posts behind it.
        enum Outcome { Waiting, InWindow, Missed };
        std::atomic<int> outcome{Waiting};
        std::vector<std::string> statesThen;
        std::uint32_t writeIndex = 0;
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kWaitLimit / 2;
        std::function<void()> probe = [&] {
            if (server->GetState().state != MediaBridgeControl::TranspState::Connected)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    outcome = Missed;
                    return;
                }
                iCore::MsgThreadFn(host.Thread(), [&probe] { probe(); });
                return;
            }
            statesThen = owner.states;
            send(32, 72);
            writeIndex = raw.Get(Seg::c_offsRing1);
            outcome = InWindow;
        };
        host.Run([&] { probe(); });
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.load() != Waiting; }));
        ASSERT_EQ(outcome.load(), InWindow);
        host.Run([&] {
            EXPECT_TRUE(statesThen.empty());  // the notice was still queued
            // Everything is in the ring already, the held arrays first.
            ASSERT_EQ(writeIndex, sent.size());
            const Platform::byte* data = raw.Data() + Seg::c_offsRing1 + 8;  // behind its two indices
            EXPECT_EQ(std::vector<Platform::byte>(data, data + sent.size()), sent);
        });
        ASSERT_TRUE(owner.WaitState("Connected"));
    }

    // A client whose owner has paused receiving takes nothing from its ring:
    // the server's owner is held back once the ring, the ring's send queue
    // and the server's own hold are full, and the server never ends with
    // "send queue limit". The resume delivers every byte once, in order.
    // The large burst goes through the stand-alone clients' sizes (64 KiB
    // rings), which move it in fewer polls.
    TEST_F(ShMemTranspTests, APausedReaderHoldsTheSenderBackAndLosesNothing)
    {
        struct Case
        {
            MbcContract::Burst burst;
            std::uint32_t ring;
            std::uint32_t chunks;
        };
        for (const Case& c : {Case{{5000, 100}, 16384, 1}, Case{{200, 64 * 1024}, 65536, 4}})
        {
            const MbcContract::Burst& b = c.burst;
            SCOPED_TRACE(std::to_string(b.count) + " x " + std::to_string(b.size));
            const ShMemTest::SegmentName caseName;
            const ShMemArg arg{caseName.Narrow(), c.ring, c.chunks};
            const std::uint64_t bound = 2 * 8 * c.ring + c.ring;  // hold, ring's queue, ring
            host.Run([&] {
                server = std::make_unique<ShMemTransp>(Log(), arg, owner, true);
                owner.transport = server.get();
                client = std::make_unique<ShMemTransp>(Log(), arg, peer, false);
                peer.transport = client.get();
                client->PauseRecv(true);
            });
            ASSERT_TRUE(owner.WaitState("Connected"));
            MbcContract::BurstSender burst(*server, b);
            host.Run([&] {
                owner.onSendRoom = [&] { burst.Pump(); };
                burst.Pump();
            });
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool held = false;
                host.Run([&] { held = burst.heldBack; });
                return held;
            }));
            host.Run([&] {
                EXPECT_LE(burst.sentBytes, bound + b.size);
                EXPECT_TRUE(peer.bytes.empty());
                client->PauseRecv(false);
            });
            MbcContract::StreamCheck check(b);
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                std::size_t n = 0;
                host.Run([&] { n = peer.bytes.size(); });
                return n >= b.TotalBytes();
            }));
            host.Run([&] {
                EXPECT_TRUE(check.Add(peer.bytes.data(), peer.bytes.size()));
                EXPECT_TRUE(check.Complete());
                EXPECT_EQ(server->GetState().ToString(), L"Connected");
                EXPECT_EQ(owner.states, std::vector<std::string>({"Connected"}));
                owner.onSendRoom = nullptr;
                client.reset();
                server.reset();
                owner.states.clear();
                peer.states.clear();
                peer.bytes.clear();
            });
        }
    }

    // The client's owner has paused receiving when the server sends and
    // goes. The state is Disconnected at once, but the notice waits behind
    // what the server wrote: the resume delivers every byte, then the end.
    TEST_F(ShMemTranspTests, PausedReceivingGetsEverythingSentBeforeTheEndThenTheEnd)
    {
        MakeServer();
        MakeClient();
        ASSERT_TRUE(owner.WaitState("Connected"));
        ASSERT_TRUE(peer.WaitState("Connected"));
        const Utils::ByteArray first = MbcContract::Message(3000, 1);
        const Utils::ByteArray last = MbcContract::Message(5000, 2);
        host.Run([&] { server->SendData(first); });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            std::size_t n = 0;
            host.Run([&] { n = peer.bytes.size(); });
            return n >= first.Size();
        }));
        host.Run([&] {
            client->PauseRecv(true);
            server->SendData(last);  // into the ring at once
            server.reset();          // the server leaves
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool ended = false;
            host.Run([&] { ended = client->GetState().state != MediaBridgeControl::TranspState::Connected; });
            return ended;
        }));
        host.Run([&] {
            EXPECT_EQ(client->GetState().ToString(), L"Disconnected Disc by header value");
            EXPECT_EQ(peer.states, std::vector<std::string>({"Connected"}));
            EXPECT_EQ(peer.bytes.size(), first.Size());
            client->PauseRecv(false);
            std::vector<Platform::byte> expected(first.Data(), first.Data() + first.Size());
            expected.insert(expected.end(), last.Data(), last.Data() + last.Size());
            EXPECT_EQ(peer.bytes, expected);
            EXPECT_EQ(peer.states, std::vector<std::string>({"Connected", "Disconnected"}));
            EXPECT_EQ(peer.journal.Entries().back(), "state Disconnected");
        });
    }

    TEST_F(ShMemTranspTests, LossOfTheOtherSideIsReported)
    {
        MakeServer();
        MakeClient();
        ASSERT_TRUE(owner.WaitState("Connected"));
        host.Run([&] { client.reset(); });
        ASSERT_TRUE(owner.WaitState("Disconnected"));
        EXPECT_EQ(ServerState(), L"Disconnected Disc by header value");
        host.Run([&] { server->Disconnect(true); });
        const std::vector<std::string> lines = Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "R.Owner.ShMemTransp|Warning|Disconnect/Restart doesn't supported"),
                  lines.end());
    }

    struct ShMemTraits
    {
        static constexpr bool kKeepsUnits = false;
        static constexpr bool kReconnects = false;
        static constexpr MbcContract::DisconnectEffect kDisconnect = MbcContract::DisconnectEffect::Ignored;

        // A client (A) attached to a server (B) in this process.
        class Pair
        {
        public:
            Pair(iCore::MsgThread&, MediaBridgeControl::IMbcTranspEvents& a, MediaBridgeControl::IMbcTranspEvents& b)
                : m_log(ZevLogV2::RootNode(), "ShMemPair", false, ZevLogV2::ChildrenDetach::Forbid)
            {
                m_b = std::make_unique<ShMemTransp>(m_log, PluginArg(m_name.Narrow()), b, true);
                m_a = std::make_unique<ShMemTransp>(m_log, PluginArg(m_name.Narrow()), a, false);
            }
            ~Pair()
            {
                m_a.reset();
                m_b.reset();
            }
            IMbcTransp& A() { return *m_a; }
            IMbcTransp& B() { return *m_b; }
            // A side leaves, as the attach flag says.
            void BreakLink()
            {
                ShMemTest::RawSegment raw(m_name.Narrow());
                ASSERT_TRUE(raw.Attach());
                raw.Set(Seg::c_offsAttachFlag, 2);
            }
            void RestoreLink() {}

        private:
            ShMemTest::SegmentName m_name;
            ZevLogV2::Log m_log;
            std::unique_ptr<IMbcTransp> m_a;
            std::unique_ptr<IMbcTransp> m_b;
        };
    };
}

namespace MbcContract
{
    INSTANTIATE_TYPED_TEST_SUITE_P(ShMem, MbcTranspContract, testing::Types<ShMemTraits>);
}
