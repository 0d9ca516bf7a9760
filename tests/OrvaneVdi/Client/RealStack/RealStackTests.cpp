// The plug-in, built and unchanged, loaded by a real remote-desktop client
// (xfreerdp), its channel carried by a real server (xrdp) into a session
// where the system's desktop side runs, with the local media application on
// the user's end and a WebSocket client "B" inside the desktop. One stack per
// test; the tests never run side by side (they share the client's add-in
// file) and need root.

#include "StackScenario.h"
#include "StaleDisplays.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <stdexcept>

namespace
{
    using namespace RealStackTest;
    using Clock = std::chrono::steady_clock;
    namespace fs = std::filesystem;
    namespace json = boost::json;

    // The disconnection reason xfreerdp exits with when the user logged off.
    constexpr int c_exitLogoff = 12;

    class RealStack : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (::geteuid() != 0) GTEST_SKIP() << "the real remote-desktop stack needs root";
        }
    };

    auto IsType(const std::string& type)
    {
        return [type](const json::object& m) {
            return m.if_contains("type") && m.at("type").is_string() && m.at("type").as_string() == type;
        };
    }

    auto IsRecvOf(const std::string& data)
    {
        return [data](const json::object& m) {
            return m.if_contains("type") && m.at("type") == "recv" && m.if_contains("data") &&
                   m.at("data").is_string() && m.at("data").as_string() == data;
        };
    }

    bool IsDisconnectedState(const json::object& m)
    {
        return m.if_contains("type") && m.at("type") == "transport_state" &&
               (m.at("connected") == false || m.at("remote_connected") == false);
    }

    // The plug-in tells the local application that its session is gone:
    // the channel or the other side down, or a new session being sought.
    bool IsSessionLost(const json::object& m)
    {
        return IsDisconnectedState(m) || (m.if_contains("type") && m.at("type") == "transport_state" &&
                                          m.if_contains("resuming") && m.at("resuming") == true);
    }

    // A port of 127.0.0.1 held by the test, as another program would hold
    // it: listening, or only bound.
    class TakenPort
    {
    public:
        TakenPort(int port, bool listening) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
                (listening && ::listen(m_fd, 4) != 0))
            {
                throw std::runtime_error("cannot take port " + std::to_string(port));
            }
        }
        ~TakenPort() { ::close(m_fd); }

        TakenPort(const TakenPort&) = delete;
        TakenPort& operator=(const TakenPort&) = delete;

    private:
        int m_fd;
    };

    std::size_t Count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // A message of B crosses to the local application, which echoes it; one
    // of the local application crosses to B, which echoes it. Every size,
    // from one byte to 1 MiB, comes back whole as "recv" both ways; B's
    // round trips through the whole stack are the figures of the run.
    TEST_F(RealStack, MessagesCrossBothWaysAndComeBackAsRecvAtEverySize)
    {
        const std::vector<std::size_t> sizes = {1, 1000, 1600, 100000, 1048576};
        const int repeats = 5;
        std::string script = "echo " + std::to_string(sizes.size() * repeats) + "\n";
        for (std::size_t size : sizes) script += "send_size " + std::to_string(size) + "\nexpect recv\n";
        Scenario s({script, false});
        s.StartStack();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();

        std::int64_t id = 100;
        std::size_t from = 0;
        for (std::size_t size : sizes)
        {
            std::vector<double> ms;
            for (int r = 0; r < repeats; ++r)
            {
                const std::string data = Noise(size, std::uint32_t(id));
                const auto start = Clock::now();
                s.SendFromB(SendMessage(++id, data));
                const int at = s.WaitB(IsRecvOf(data), from);
                ASSERT_GE(at, 0) << "size " << size << "; see " << s.Where();
                from = std::size_t(at) + 1;
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            std::sort(ms.begin(), ms.end());
            std::cout << "round trip through the real stack, " << size << " B: median " << ms[ms.size() / 2]
                      << " ms, min " << ms.front() << " ms, max " << ms.back() << " ms\n";
            RecordProperty("round_trip_ms_" + std::to_string(size), std::to_string(ms[ms.size() / 2]));
        }

        // The local application's own messages, sent once its echoes are
        // done: B answers each with its data.
        for (std::size_t i = 0; i < sizes.size(); ++i)
        {
            const std::string data = Pattern(sizes[i]);
            const int at = s.WaitB(IsRecvOf(data), from);
            ASSERT_GE(at, 0) << "size " << sizes[i] << "; see " << s.Where();
            from = std::size_t(at) + 1;
            s.SendFromB(SendMessage(++id, data));
            ASSERT_TRUE(s.WaitLocalLines("expect ok recv", i + 1)) << s.Where();
            EXPECT_TRUE(s.WaitLocal(IsRecvOf(data)));
        }
        // Nothing was refused on the way.
        EXPECT_EQ(Count(s.ClientOutput(), "OnDataReceived"), 0u) << s.Where();
        EXPECT_EQ(Count(s.ClientOutput(), "VirtualChannelWrite"), 0u) << s.Where();
    }

    // xrdp's side of the channel is a byte stream. Bursts in each direction:
    // the server joins the desktop's packets into channel messages longer
    // than one packet, and one read of the desktop side holds several of the
    // plug-in's packets. Every message arrives, in order, whole.
    TEST_F(RealStack, PacketsJoinedByTheByteStreamServerAllArrive)
    {
        const int burst = 20;
        const std::size_t size = 3000;
        std::vector<std::string> fromDesktop, fromLocal;
        std::string script = "expect recv\n";
        for (int i = 0; i < burst; ++i)
        {
            fromDesktop.push_back(Noise(size + i, 7u + i));
            fromLocal.push_back(Noise(size + i, 70u + i));
            script += "send " + fromLocal.back() + "\n";
        }
        Scenario s({script, true});
        s.StartStack();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();

        for (int i = 0; i < burst; ++i) s.SendFromB(SendMessage(1000 + i, fromDesktop[std::size_t(i)]));
        for (const std::string& data : fromDesktop) ASSERT_TRUE(s.WaitLocal(IsRecvOf(data))) << s.Where();
        for (const std::string& data : fromLocal) ASSERT_GE(s.WaitB(IsRecvOf(data)), 0) << s.Where();
        std::vector<std::string> order;
        for (const json::object& m : s.LocalMessages())
        {
            if (IsType("recv")(m)) order.push_back(std::string(m.at("data").as_string()));
        }
        EXPECT_EQ(order, fromDesktop);

        const std::vector<std::size_t> atClient = ReceivedPacketSizes(s.ClientOutput());
        const std::vector<std::size_t> atDesktop = ReceivedPacketSizes(s.DesktopOutput());
        ASSERT_FALSE(atClient.empty()) << s.Where();
        ASSERT_FALSE(atDesktop.empty()) << s.Where();
        EXPECT_GT(*std::max_element(atClient.begin(), atClient.end()), 1600u) << s.Where();
        EXPECT_GT(*std::max_element(atDesktop.begin(), atDesktop.end()), 1600u) << s.Where();
        EXPECT_EQ(Count(s.ClientOutput(), "OnDataReceived"), 0u) << s.Where();
    }

    // The plug-in's session transport starts writing as soon as the client
    // has connected; the server drops what arrives before the desktop side
    // opens the channel. The transport tries again, and once the desktop
    // side is there the bridge comes up and carries messages.
    TEST_F(RealStack, WritesBeforeTheDesktopOpensAreLostAndTheSessionRecovers)
    {
        Scenario s({"expect recv\nsend from the local side\n", false});
        s.StartStack();
        // An attempt of the plug-in got no answer: it was written and lost.
        ASSERT_TRUE(s.WaitClient("Start new session with id=")) << s.Where();
        EXPECT_EQ(Count(s.ClientOutput(), "VirtualChannelWrite"), 0u) << s.Where();

        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();
        s.SendFromB(SendMessage(1, "from the desktop"));
        EXPECT_TRUE(s.WaitLocal(IsRecvOf("from the desktop"))) << s.Where();
        EXPECT_GE(s.WaitB(IsRecvOf("from the local side")), 0) << s.Where();
    }

    // Log-off ends the session: the plug-in hears disconnected, then
    // terminated, destroys what it made, and the client exits by itself with
    // the log-off reason. The desktop side hears that the channel is gone.
    TEST_F(RealStack, LogOffDisconnectsThenTerminatesAndTheClientExitsCleanly)
    {
        Scenario s({"", false});
        s.StartStack();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();
        const std::size_t from = s.BSize();

        s.Stack().EndSession();
        ASSERT_TRUE(s.Stack().WaitSessionEnded(TestSupport::kWaitLimit)) << s.Where();
        EXPECT_EQ(s.Stack().Client().WaitExit(TestSupport::kWaitLimit), c_exitLogoff) << s.Where();

        const std::string out = s.ClientOutput();
        const auto disconnected = out.find("ConnectionEventProc Disconnected");
        const auto terminated = out.find("ConnectionEventProc The client has been terminated");
        ASSERT_NE(disconnected, std::string::npos) << s.Where();
        ASSERT_NE(terminated, std::string::npos) << s.Where();
        EXPECT_LT(disconnected, terminated);
        EXPECT_EQ(Count(out, "multiple clear"), 0u) << s.Where();
        EXPECT_EQ(Count(out, "delayed cleanup"), 0u) << s.Where();
        EXPECT_GE(s.WaitB(IsDisconnectedState, from), 0) << s.Where();
    }

    // The desktop side dies while a long message is on its way: the plug-in
    // tells the local application that the other side is gone, the client
    // keeps running, and a new desktop side brings the bridge back.
    TEST_F(RealStack, KillingTheDesktopSideMidTransferLeavesTheClientRunning)
    {
        Scenario s({"", true});
        s.StartStack();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();
        const std::size_t packetsBefore = ReceivedPacketSizes(s.ClientOutput()).size();
        // The local application's states count from its bridge-up on.
        ASSERT_TRUE(s.WaitLocal(IsBridgeUpState)) << s.Where();
        const std::size_t localBefore = s.LocalMessages().size();

        // Many messages, so that the kill comes while the desktop side is
        // still writing: one alone is through the stack in a fraction of a
        // second, before the test sees its first packets.
        for (int i = 0; i < 16; ++i) s.SendFromB(SendMessage(1 + i, Noise(1048576, std::uint32_t(3 + i))));
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return ReceivedPacketSizes(s.ClientOutput()).size() > packetsBefore + 10; }))
            << s.Where();
        EXPECT_EQ(s.StopDesktop(SIGKILL), -SIGKILL);

        // The session's end, which the plug-in notices by its pings (up to
        // a ping period and an answer's wait) or by a packet's fragments
        // that stopped coming (on a loaded machine that may come before the
        // kill), before the new desktop side comes: the state of the start
        // of the run does not count.
        EXPECT_TRUE(s.WaitLocal(IsSessionLost, std::chrono::seconds(60), localBefore)) << s.Where();
        EXPECT_FALSE(s.Stack().Client().WaitExit(std::chrono::milliseconds(0)).has_value()) << s.Where();

        const std::size_t from = s.BSize();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp(from)) << s.Where();
        s.SendFromB(SendMessage(100, "after the restart"));
        EXPECT_TRUE(s.WaitLocal(IsRecvOf("after the restart"))) << s.Where();
        EXPECT_FALSE(s.Stack().Client().WaitExit(std::chrono::milliseconds(0)).has_value()) << s.Where();
    }

    // xrdp's channel library gives up an open that the channel relay answers
    // after more than half a second (a loaded machine) and leaves its socket
    // open, and the relay then sends the channel's data into that socket. The
    // desktop side starts while the relay is stopped, so that its first opens
    // fail so; once the relay runs again, an open succeeds and the bridge
    // comes up: the channel's data reach the desktop side, not a socket that
    // a failed open left.
    TEST_F(RealStack, OpensThatTheChannelRelayAnswersLateLeaveTheChannelToTheDesktopSide)
    {
        Scenario s({"", false});
        s.StartStack();
        const pid_t relay = s.ChannelServer();
        ASSERT_GT(relay, 0) << s.Where();
        ASSERT_EQ(::kill(relay, SIGSTOP), 0);
        struct Resume
        {
            ~Resume() { ::kill(pid, SIGCONT); }
            pid_t pid;
        } resume{relay};

        s.StartDesktop();
        // The library reports each failed open so (its log is not set up).
        const std::string failed = "The log reference is NULL";
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            const std::string output = s.DesktopOutput();
            std::size_t count = 0;
            for (auto at = output.find(failed); at != std::string::npos; at = output.find(failed, at + 1)) ++count;
            return count >= 2;
        })) << s.Where();
        ASSERT_EQ(::kill(relay, SIGCONT), 0);
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();
        s.SendFromB(SendMessage(1, "through the channel"));
        EXPECT_TRUE(s.WaitLocal(IsRecvOf("through the channel"))) << s.Where();
    }

    // The server goes away under a connected client: the plug-in hears the
    // disconnection and destroys what it made, so the local application sees
    // its connection closed; the client ends by itself, never by a crash.
    TEST_F(RealStack, StoppingTheServerLeavesTheClientToEndByItself)
    {
        Scenario s({"", false});
        s.StartStack();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();

        s.Stack().StopServer();
        ASSERT_TRUE(s.WaitClient("ConnectionEventProc Disconnected")) << s.Where();
        const std::optional<int> status = s.Stack().Client().WaitExit(TestSupport::kWaitLimit);
        ASSERT_TRUE(status.has_value()) << s.Where();
        EXPECT_GE(*status, 0) << "ended by signal " << -*status << "; see " << s.Where();
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            for (const std::string& line : s.LocalLines())
            {
                if (line.rfind("closed", 0) == 0) return true;
            }
            return false;
        })) << s.Where();
    }

    // Headless Chromium, launched by the plug-in inside the real client,
    // answers what B sends across the stack, a message longer than one
    // packet too.
    TEST_F(RealStack, ChromiumLaunchedByThePluginAnswersAcrossTheStack)
    {
        Scenario s({"", false, LocalApp::Chromium});
        s.StartStack();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();
        std::int64_t id = 1;
        for (const std::string& data : {std::string("from the desktop"), Noise(5000, 11)})
        {
            s.SendFromB(SendMessage(++id, data));
            EXPECT_GE(s.WaitB(IsRecvOf("chromium answers: " + data)), 0) << data.size() << " B; see " << s.Where();
        }
    }

    // A server port is chosen free and bound by its daemon a moment later.
    // Other programs on the machine may take it in between: one listening
    // there would answer the client in xrdp's place, one merely bound keeps
    // the session manager from listening. The stack must notice and choose
    // again rather than leave the client without a session.
    TEST_F(RealStack, ServerPortsTakenByOtherProgramsAreChosenAgain)
    {
        Scenario s({"expect recv\nsend after the ports\n", false});
        const RdpStack::ServerPorts chosen = s.Stack().Ports();
        const TakenPort xrdp(chosen.xrdp, true), sesman(chosen.sesman, false);
        s.StartStack();
        EXPECT_NE(s.Stack().Ports().xrdp, chosen.xrdp);
        EXPECT_NE(s.Stack().Ports().sesman, chosen.sesman);
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();
        s.SendFromB(SendMessage(1, "from the desktop"));
        EXPECT_TRUE(s.WaitLocal(IsRecvOf("from the desktop"))) << s.Where();
        EXPECT_GE(s.WaitB(IsRecvOf("after the ports")), 0) << s.Where();
    }

    // Runs that were killed leave their session's X lock file and sockets
    // behind, and the session manager never hands such a display out again.
    // With every display it may hand out left so, the stack must still get a
    // session: it removes what sessions of its test user left, and only that.
    TEST_F(RealStack, DisplaysLeftByKilledRunsAreFreedForTheNextSession)
    {
        Scenario s({.localScript = "expect recv\nsend after the clean-up\n"});
        const passwd* user = ::getpwnam(RdpStack::c_testUser);
        ASSERT_NE(user, nullptr);
        // An id that no process has any more.
        const pid_t dead = ::fork();
        if (dead == 0) ::_exit(0);
        ::waitpid(dead, nullptr, 0);
        const auto lockOf = [](int n) { return fs::path("/tmp/.X" + std::to_string(n) + "-lock"); };
        const int last = RdpStack::c_firstSessionDisplay + RdpStack::c_maxSessions;
        for (int n = RdpStack::c_firstSessionDisplay; n <= last; ++n)
        {
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(lockOf(n)) || fs::exists(socket)) continue;
            for (const fs::path& file : {lockOf(n), socket})
            {
                std::ofstream(file) << std::setw(10) << dead << "\n";
                ASSERT_EQ(::lchown(file.c_str(), user->pw_uid, user->pw_gid), 0) << file;
            }
        }

        s.StartStack();
        s.StartDesktop();
        ASSERT_TRUE(s.WaitBridgeUp()) << s.Where();
        s.SendFromB(SendMessage(1, "from the desktop"));
        EXPECT_TRUE(s.WaitLocal(IsRecvOf("from the desktop"))) << s.Where();
        EXPECT_GE(s.WaitB(IsRecvOf("after the clean-up")), 0) << s.Where();
        // Every lock file there now names a running X server.
        for (int n = RdpStack::c_firstSessionDisplay; n <= last; ++n)
        {
            std::ifstream in(lockOf(n));
            pid_t pid = 0;
            if (in >> pid)
            {
                EXPECT_EQ(::kill(pid, 0), 0) << lockOf(n);
            }
        }
    }
}
