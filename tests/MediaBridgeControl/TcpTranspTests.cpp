// The TCP byte transport: the contract suite over a client and a server on
// loopback, then each form against a raw socket of the test that plays the
// other side byte for byte, and its flow control against a peer that reads
// slowly or writes more than the owner takes.

#include "MediaBridgeControl/BurstSender.h"
#include "MediaBridgeControl/MbcTranspContract.h"
#include "MediaBridgeControl/TcpTransp.h"

#include "Support/ProcessStartup.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using MediaBridgeControl::IMbcTransp;
    using MediaBridgeControl::TranspState;

    // A blocking socket of the test; every wait on it is bounded.
    class RawSocket
    {
    public:
        explicit RawSocket(int fd = -1) : m_fd(fd) {}
        RawSocket(RawSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
        RawSocket& operator=(RawSocket&& other) noexcept
        {
            std::swap(m_fd, other.m_fd);
            return *this;
        }
        ~RawSocket() { Close(); }

        // Listening on host (127.0.0.1 or 0.0.0.0) with a port of the system's choice.
        static RawSocket Listen(const char* host)
        {
            RawSocket s(::socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in a = Address(host, 0);
            EXPECT_EQ(::bind(s.m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
            EXPECT_EQ(::listen(s.m_fd, 8), 0);
            return s;
        }
        static RawSocket Connect(int port)
        {
            RawSocket s(::socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in a = Address("127.0.0.1", port);
            EXPECT_EQ(::connect(s.m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
            return s;
        }

        int Port() const
        {
            sockaddr_in a{};
            socklen_t len = sizeof(a);
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
            return ntohs(a.sin_port);
        }
        // The port of the other end of the connection.
        int PeerPort() const
        {
            sockaddr_in a{};
            socklen_t len = sizeof(a);
            ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
            return ntohs(a.sin_port);
        }
        // Bytes sent that the other end's system has not acknowledged yet.
        std::size_t Unacknowledged() const
        {
            int n = 0;
            ::ioctl(m_fd, SIOCOUTQ, &n);
            return static_cast<std::size_t>(n);
        }
        RawSocket Accept()
        {
            if (!Readable()) return RawSocket();
            return RawSocket(::accept(m_fd, nullptr, nullptr));
        }
        void Send(const std::string& bytes)
        {
            EXPECT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        }
        // Up to n bytes, fewer when the peer closes first.
        std::string Recv(std::size_t n)
        {
            std::string res;
            while (res.size() < n && Readable())
            {
                char buf[4096];
                const ssize_t got = ::recv(m_fd, buf, std::min(sizeof(buf), n - res.size()), 0);
                if (got <= 0) break;
                res.append(buf, static_cast<std::size_t>(got));
            }
            return res;
        }
        // What one read gives, up to n bytes; 0 when the peer has closed or
        // nothing came within the wait limit.
        std::size_t RecvSome(Platform::byte* buf, std::size_t n)
        {
            if (!Readable()) return 0;
            const ssize_t got = ::recv(m_fd, buf, n, 0);
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        // Writes what the system takes now; -1 when it takes nothing and the
        // socket stays unwritable for `wait`.
        ssize_t SendNow(const Platform::byte* data, std::size_t n, std::chrono::milliseconds wait)
        {
            const ssize_t sent = ::send(m_fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return sent;
            pollfd p{m_fd, POLLOUT, 0};
            return ::poll(&p, 1, static_cast<int>(wait.count())) == 1 ? 0 : -1;
        }
        // The size of the system's receive buffer of this socket.
        std::size_t RecvBuffer() const
        {
            int size = 0;
            socklen_t len = sizeof(size);
            ::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, &len);
            return static_cast<std::size_t>(size);
        }
        // The peer has closed (and sent nothing more).
        bool SeesClose()
        {
            if (!Readable()) return false;
            char c = 0;
            return ::recv(m_fd, &c, 1, 0) == 0;
        }
        void Close()
        {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
        }
        // Closes with a reset instead of an orderly end.
        void Reset()
        {
            const linger l{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
            Close();
        }
        bool Valid() const { return m_fd >= 0; }

    private:
        static sockaddr_in Address(const char* host, int port)
        {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, host, &a.sin_addr);
            return a;
        }
        bool Readable()
        {
            pollfd p{m_fd, POLLIN, 0};
            return ::poll(&p, 1, static_cast<int>(TestSupport::kWaitLimit.count())) == 1;
        }

        int m_fd;
    };

    // One transport of the test on its thread, its owner's record and its log.
    class TcpTranspTests : public testing::Test
    {
    protected:
        TcpTranspTests() : owner(host.Thread()), m_log(m_capture.root.RootNode(), "Owner") {}
        ~TcpTranspTests() override
        {
            host.Run([&] { transp.reset(); });
            EXPECT_EQ(owner.offThread.load(), 0);
        }

        void MakeClient(int port, const std::function<void()>& alsoInTheSameMessage = {})
        {
            host.Run([&] {
                transp = MediaBridgeControl::CreateTcpClientTransp(
                    m_log, ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, port), owner);
                owner.transport = transp.get();
                if (alsoInTheSameMessage) alsoInTheSameMessage();
            });
        }
        void MakeServer(int port, ZevNet::HostAddr* bound)
        {
            host.Run([&] {
                transp = MediaBridgeControl::CreateTcpServerTransp(m_log, port, owner, bound);
                owner.transport = transp.get();
            });
        }
        std::wstring State()
        {
            std::wstring s;
            host.Run([&] { s = transp->GetState().ToString(); });
            return s;
        }
        std::string Received()
        {
            std::string s;
            host.Run([&] { s.assign(owner.bytes.begin(), owner.bytes.end()); });
            return s;
        }
        bool WaitReceived(std::size_t n)
        {
            return TestSupport::WaitUntil([&] { return Received().size() >= n; });
        }
        bool Logged(const std::string& text)
        {
            std::vector<std::string> lines;
            host.Run([&] { lines = m_capture.Lines(); });
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(text) != std::string::npos; });
        }

        ZevLogV2::Log& Log() { return m_log; }

        MbcContract::ThreadHost host;
        MbcContract::Recorder owner;
        std::unique_ptr<IMbcTransp> transp;

    private:
        LogTest::CapturedRoot m_capture;
        ZevLogV2::Log m_log;
    };

    const std::string c_cmd = "TcpTranspCmd Disc";

    TEST_F(TcpTranspTests, DisconnectCommandCountsOnlyAsAWholeChunk)
    {
        struct Case
        {
            std::string name;
            std::string chunk;
            std::wstring state;     // of the client after the chunk
            std::string delivered;  // what its owner got
        };
        const std::vector<Case> cases = {
            {"alone", c_cmd, L"Disconnected Disconnected by TcpTranspCmd from remote side", ""},
            {"behind data", "xy" + c_cmd, L"Connected", "xy" + c_cmd},
            {"cut short", c_cmd.substr(0, 16), L"Connected", c_cmd.substr(0, 16)},
        };
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(MediaBridgeControl::c_TcpTranspCmdDisc.Data()),
                              MediaBridgeControl::c_TcpTranspCmdDisc.Size()),
                  c_cmd);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            RawSocket listener = RawSocket::Listen("127.0.0.1");
            MakeClient(listener.Port());
            RawSocket peer = listener.Accept();
            ASSERT_TRUE(owner.WaitState("Connected"));
            peer.Send(c.chunk);
            if (c.delivered.empty())
            {
                ASSERT_TRUE(owner.WaitState("Disconnected"));
                EXPECT_TRUE(peer.SeesClose());
                EXPECT_TRUE(Logged("On TcpTranspCmd disconnect. Reset socket.."));
            }
            else
            {
                ASSERT_TRUE(WaitReceived(c.delivered.size()));
            }
            EXPECT_EQ(Received(), c.delivered);
            EXPECT_EQ(State(), c.state);
            host.Run([&] {
                transp.reset();
                owner.bytes.clear();
                owner.states.clear();
            });
        }
    }

    TEST_F(TcpTranspTests, DisconnectSendsTheCommandAndThePeersCloseEndsInFatalError)
    {
        RawSocket listener = RawSocket::Listen("127.0.0.1");
        MakeClient(listener.Port());
        RawSocket peer = listener.Accept();
        ASSERT_TRUE(owner.WaitState("Connected"));
        host.Run([&] { transp->Disconnect(true); });
        EXPECT_EQ(peer.Recv(17), c_cmd);
        EXPECT_EQ(State(), L"Connected");
        EXPECT_TRUE(Logged("|Warning|Restart isn`t supported"));
        EXPECT_TRUE(Logged("Send TcpTranspCmd disconnect false"));
        peer.Close();
        ASSERT_TRUE(owner.WaitState("FatalError"));
        const std::wstring state = State();
        EXPECT_EQ(state.rfind(L"FatalError sock error: ", 0), 0u) << Utils::WstringToUtf8(state);
        EXPECT_TRUE(Logged("sock error: "));
    }

    TEST_F(TcpTranspTests, BeforeTheConnectionIsUp)
    {
        // Disconnect drops the socket at once and tells nobody.
        RawSocket listener = RawSocket::Listen("127.0.0.1");
        MakeClient(listener.Port(), [&] {
            transp->Disconnect(false);
            EXPECT_EQ(transp->GetState().ToString(), L"Disconnected Disconnected by user");
            transp->SendData(Utils::ByteArray(std::string("lost")));
        });
        host.Run([&] {});
        EXPECT_EQ(owner.journal.Size(), 0u);
        EXPECT_TRUE(Logged("|Warning|send data ignored due to state!"));
        host.Run([&] { transp.reset(); });

        // Data given before the connection is up are dropped, not queued.
        RawSocket second = RawSocket::Listen("127.0.0.1");
        MakeClient(second.Port(), [&] { transp->SendData(Utils::ByteArray(std::string("early"))); });
        RawSocket peer = second.Accept();
        ASSERT_TRUE(owner.WaitState("Connected"));
        host.Run([&] { transp->SendData(Utils::ByteArray(std::string("late"))); });
        EXPECT_EQ(peer.Recv(4), "late");
    }

    TEST_F(TcpTranspTests, ServerListensOnTheChosenPortOrReportsCantListen)
    {
        RawSocket busy = RawSocket::Listen("0.0.0.0");
        struct Case
        {
            std::string name;
            int port;
            std::wstring state;
        };
        const std::vector<Case> cases = {
            {"system's choice", 0, L"Disconnected"},
            {"port in use", busy.Port(), L"FatalError Can't listen"},
            {"negative port", -1, L"FatalError Can't listen"},
            {"port above 65535", 70000, L"FatalError Can't listen"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const ZevNet::HostAddr unset("192.0.2.1", 9);
            ZevNet::HostAddr bound = unset;
            MbcContract::Recorder caseOwner(host.Thread());
            std::unique_ptr<IMbcTransp> server;
            host.Run([&] {
                server = MediaBridgeControl::CreateTcpServerTransp(Log(), c.port, caseOwner, &bound);
                caseOwner.transport = server.get();
                EXPECT_EQ(server->GetState().ToString(), c.state);
                EXPECT_EQ(caseOwner.journal.Size(), 0u);  // the notice is posted
            });
            if (c.port == 0)
            {
                EXPECT_EQ(bound.Host(), "0.0.0.0");
                EXPECT_GT(bound.Port(), 0);
                RawSocket client = RawSocket::Connect(bound.Port());
                EXPECT_TRUE(caseOwner.WaitState("Connected"));
            }
            else
            {
                EXPECT_EQ(bound, unset);
                EXPECT_TRUE(caseOwner.WaitState("FatalError"));
                EXPECT_TRUE(Logged("|Info|Fatal error: Can't listen"));
            }
            host.Run([&] { server.reset(); });
            EXPECT_EQ(caseOwner.offThread.load(), 0);
        }
    }

    TEST_F(TcpTranspTests, ServerServesOneClientAtATime)
    {
        ZevNet::HostAddr bound;
        MakeServer(0, &bound);
        host.Run([&] { transp->SendData(Utils::ByteArray(std::string("nobody"))); });
        EXPECT_TRUE(Logged("|Warning|send data is ignored because socket is null"));

        RawSocket first = RawSocket::Connect(bound.Port());
        ASSERT_TRUE(owner.WaitState("Connected"));
        RawSocket second = RawSocket::Connect(bound.Port());
        EXPECT_TRUE(second.SeesClose());
        EXPECT_TRUE(Logged("new connection is ignored, already have connected socket"));
        first.Send("one");
        ASSERT_TRUE(WaitReceived(3));

        first.Close();
        ASSERT_TRUE(owner.WaitState("Disconnected"));
        EXPECT_EQ(State(), L"Disconnected");  // the client's own text is not passed on

        RawSocket third = RawSocket::Connect(bound.Port());
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool up = false;
            host.Run([&] { up = owner.states.size() >= 3 && owner.states.back() == "Connected"; });
            return up;
        }));
        third.Send("three");
        ASSERT_TRUE(WaitReceived(8));
        EXPECT_EQ(Received(), "onethree");
        host.Run([&] { transp->SendData(Utils::ByteArray(std::string("back"))); });
        EXPECT_EQ(third.Recv(4), "back");
        host.Run([&] { EXPECT_EQ(owner.states, std::vector<std::string>({"Connected", "Disconnected", "Connected"})); });
    }

    // The most a TCP send buffer of this system grows to.
    std::size_t SendBufferLimit()
    {
        std::size_t low = 0, initial = 0, max = 0;
        std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> low >> initial >> max;
        return max;
    }

    // A server that reads nothing until the client's owner is held back,
    // then reads at a slow pace: every message arrives once, in order, and
    // what the host holds meanwhile is the transport's bound (1 MiB) and the
    // system's buffers, not the burst.
    TEST_F(TcpTranspTests, BurstsToASlowServerAreHeldBackAndArriveWhole)
    {
        struct Case
        {
            MbcContract::Burst burst;
            bool beyondTheBound;  // the owner must be held back
        };
        const std::vector<Case> cases = {{{5000, 100}, false}, {{200, 64 * 1024}, true}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.burst.count) + " x " + std::to_string(c.burst.size));
            RawSocket listener = RawSocket::Listen("127.0.0.1");
            MakeClient(listener.Port());
            RawSocket peer = listener.Accept();
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return State() == L"Connected"; }));
            MbcContract::BurstSender burst(*transp, c.burst);
            host.Run([&] {
                owner.onSendRoom = [&] { burst.Pump(); };
                burst.Pump();
            });
            const auto stopped = [&] {
                bool res = false;
                host.Run([&] { res = burst.heldBack || burst.Done(); });
                return res;
            };
            ASSERT_TRUE(TestSupport::WaitUntil(stopped));
            std::uint64_t accepted = 0;
            host.Run([&] { accepted = burst.sentBytes; });
            EXPECT_LE(accepted, 1024 * 1024 + c.burst.size + SendBufferLimit() + peer.RecvBuffer());

            MbcContract::StreamCheck check(c.burst);
            std::vector<Platform::byte> buf(4096);
            while (!check.Complete())
            {
                const std::size_t got = peer.RecvSome(buf.data(), buf.size());
                ASSERT_GT(got, 0u) << "after " << check.Received() << " bytes";
                ASSERT_TRUE(check.Add(buf.data(), got)) << "after " << check.Received() << " bytes";
                std::this_thread::sleep_for(std::chrono::microseconds(100));  // the slow reader's pace
            }
            host.Run([&] {
                EXPECT_TRUE(burst.Done());
                EXPECT_EQ(burst.heldBack, c.beyondTheBound);
                EXPECT_EQ(owner.sendRooms.load() > 0, c.beyondTheBound);
                EXPECT_EQ(owner.states, std::vector<std::string>({"Connected"}));
                owner.onSendRoom = nullptr;
                transp.reset();
                owner.states.clear();
                owner.sendRooms = 0;
            });
        }
    }

    // While its owner has paused receiving, the transport stops reading: the
    // peer is held back by full system buffers and the owner gets nothing.
    // The resume delivers every byte once, in order.
    TEST_F(TcpTranspTests, PausedReceivingHoldsThePeerBackAndTheResumeDeliversInOrder)
    {
        RawSocket listener = RawSocket::Listen("127.0.0.1");
        MakeClient(listener.Port());
        RawSocket peer = listener.Accept();
        ASSERT_TRUE(owner.WaitState("Connected"));
        host.Run([&] { transp->PauseRecv(true); });

        // Far beyond any system's buffers: a peer never held back writes it all.
        const MbcContract::Burst stream{1024, 64 * 1024};
        std::uint64_t written = 0;
        bool heldBack = false;
        for (int i = 0; i < stream.count && !heldBack; ++i)
        {
            const Utils::ByteArray message = MbcContract::Message(stream.size, i);
            std::size_t offset = 0;
            while (offset < message.Size())
            {
                // A second without room while nothing is read.
                const ssize_t sent = peer.SendNow(message.Data() + offset, message.Size() - offset,
                                                  std::chrono::milliseconds(1000));
                if (sent < 0)
                {
                    heldBack = true;
                    break;
                }
                offset += static_cast<std::size_t>(sent);
                written += static_cast<std::size_t>(sent);
            }
        }
        EXPECT_TRUE(heldBack) << written << " bytes written";
        EXPECT_EQ(Received().size(), 0u);

        host.Run([&] { transp->PauseRecv(false); });
        ASSERT_TRUE(WaitReceived(written));
        MbcContract::StreamCheck check(stream);
        host.Run([&] { EXPECT_TRUE(check.Add(owner.bytes.data(), owner.bytes.size())); });
        EXPECT_EQ(check.Received(), written);
        EXPECT_EQ(State(), L"Connected");
    }

    // The bytes waiting to be read in the system's buffer of this process's
    // own socket whose local port is given; none when there is no such socket.
    std::optional<std::size_t> UnreadOnOwnSocket(int localPort)
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            const int fd = std::stoi(entry.path().filename().string());
            sockaddr_in a{};
            socklen_t len = sizeof(a);
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET ||
                ntohs(a.sin_port) != localPort)
            {
                continue;
            }
            int n = 0;
            if (::ioctl(fd, FIONREAD, &n) != 0) return std::nullopt;
            return static_cast<std::size_t>(n);
        }
        return std::nullopt;
    }

    // The owner has paused receiving with a chunk read and held, when a
    // write finds the connection reset by the peer. The state is FatalError
    // at once, so that the owner sends nothing more into it, but the notice
    // waits behind the held chunk: the resume delivers every byte the peer
    // sent, then the notice.
    TEST_F(TcpTranspTests, ErrorWhileReceivingIsPausedIsNoticedBehindTheHeldChunks)
    {
        RawSocket listener = RawSocket::Listen("127.0.0.1");
        MakeClient(listener.Port());
        RawSocket peer = listener.Accept();
        ASSERT_TRUE(owner.WaitState("Connected"));
        peer.Send("abc");
        ASSERT_TRUE(WaitReceived(3));
        host.Run([&] { transp->PauseRecv(true); });
        // The read that was under way when the pause came takes these.
        peer.Send("def");
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return peer.Unacknowledged() == 0 && UnreadOnOwnSocket(peer.PeerPort()) == std::size_t(0);
        }));
        peer.Reset();
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            host.Run([&] { transp->SendData(Utils::ByteArray(std::string("x"))); });
            return State().rfind(L"FatalError sock error: ", 0) == 0;
        }));
        host.Run([&] {
            EXPECT_EQ(owner.states, std::vector<std::string>({"Connected"}));
            EXPECT_EQ(std::string(owner.bytes.begin(), owner.bytes.end()), "abc");
            transp->PauseRecv(false);
            EXPECT_EQ(std::string(owner.bytes.begin(), owner.bytes.end()), "abcdef");
            EXPECT_EQ(owner.states, std::vector<std::string>({"Connected", "FatalError"}));
            EXPECT_EQ(owner.journal.Entries().back(), "state FatalError");
        });
    }

    struct TcpTraits
    {
        static constexpr bool kKeepsUnits = false;
        static constexpr bool kReconnects = false;
        static constexpr MbcContract::DisconnectEffect kDisconnect = MbcContract::DisconnectEffect::Ends;

        // A client (A) connected to a server (B) on loopback.
        class Pair
        {
        public:
            Pair(iCore::MsgThread&, MediaBridgeControl::IMbcTranspEvents& a, MediaBridgeControl::IMbcTranspEvents& b)
                : m_log(ZevLogV2::RootNode(), "TcpPair", false, ZevLogV2::ChildrenDetach::Forbid)
            {
                ZevNet::HostAddr bound;
                m_b = MediaBridgeControl::CreateTcpServerTransp(m_log, 0, b, &bound);
                m_a = MediaBridgeControl::CreateTcpClientTransp(
                    m_log, ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, bound.Port()), a);
            }
            ~Pair()
            {
                m_a.reset();
                m_b.reset();
            }
            IMbcTransp& A() { return *m_a; }
            IMbcTransp& B() { return *m_b; }
            // The server's side sends the disconnect command.
            void BreakLink() { m_b->Disconnect(false); }
            void RestoreLink() {}

        private:
            ZevLogV2::Log m_log;
            std::unique_ptr<IMbcTransp> m_a;
            std::unique_ptr<IMbcTransp> m_b;
        };
    };
}

namespace MbcContract
{
    INSTANTIATE_TYPED_TEST_SUITE_P(Tcp, MbcTranspContract, testing::Types<TcpTraits>);
    // This program's transports are byte transports only.
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PacketChannelContract);
}
