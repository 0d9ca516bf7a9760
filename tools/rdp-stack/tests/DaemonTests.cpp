// RdpStack::Daemon: a started program is known by its id alone, so its exit
// status, its output and its end must be right without looking it up: the
// status tells an exit code from a signal, added variables reach it, and a
// program that ignores SIGTERM is still ended by the bounded stop.

#include "Daemon.h"
#include "RdpStack.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace
{
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    class DaemonTest : public testing::Test
    {
    protected:
        DaemonTest()
        {
            std::string pattern = (fs::temp_directory_path() / "rdp-stack-daemon-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            dir = pattern;
        }
        ~DaemonTest() override { fs::remove_all(dir); }

        RdpStack::Daemon Shell(const std::string& script, const std::map<std::string, std::string>& env = {})
        {
            return RdpStack::Daemon({"/bin/sh", "-c", script}, env, dir / "out");
        }

        fs::path dir;
    };

    TEST_F(DaemonTest, StatusTellsAnExitCodeFromASignal)
    {
        struct Case
        {
            const char* script;
            int signal;  // sent once the program is ready; 0: none
            int status;
        };
        const Case cases[] = {
            {"echo ready; exit 3", 0, 3},
            {"echo ready; exec sleep 100", SIGTERM, -SIGTERM},
            {"echo ready; exec sleep 100", SIGKILL, -SIGKILL},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.script);
            fs::remove(dir / "out");
            RdpStack::Daemon d = Shell(c.script);
            ASSERT_TRUE(RdpStack::PollUntil([&] { return RdpStack::FileHolds(d.Output(), "ready"); }, 30s));
            if (c.signal != 0) d.Signal(c.signal);
            EXPECT_EQ(d.WaitExit(30s), c.status);
            // Once reaped, the id is never signalled again.
            d.Signal(SIGKILL);
            EXPECT_EQ(d.WaitExit(0ms), c.status);
        }
    }

    TEST_F(DaemonTest, AddedVariablesReachTheProgramAndReplaceInheritedOnes)
    {
        ::setenv("ZEV_DAEMON_TEST_B", "inherited", 1);
        RdpStack::Daemon d = Shell("echo \"a=$ZEV_DAEMON_TEST_A b=$ZEV_DAEMON_TEST_B\"",
                                   {{"ZEV_DAEMON_TEST_A", "one"}, {"ZEV_DAEMON_TEST_B", "two"}});
        EXPECT_EQ(d.WaitExit(30s), 0);
        EXPECT_TRUE(RdpStack::FileHolds(d.Output(), "a=one b=two\n"));
        ::unsetenv("ZEV_DAEMON_TEST_B");
    }

    TEST_F(DaemonTest, StopEndsAProgramThatIgnoresSigterm)
    {
        RdpStack::Daemon d = Shell("trap '' TERM; echo ready; exec sleep 100");
        ASSERT_TRUE(RdpStack::PollUntil([&] { return RdpStack::FileHolds(d.Output(), "ready"); }, 30s));
        EXPECT_EQ(d.Stop(200ms), -SIGKILL);
    }

    TEST_F(DaemonTest, AProgramThatCannotStartIsRefused)
    {
        EXPECT_THROW(RdpStack::Daemon({(dir / "no-such-program").string()}, {}, dir / "out"), std::runtime_error);
    }

    enum class Address
    {
        Loopback4,
        Every4,
        Loopback6,
        Mapped6,  // ::ffff:127.0.0.1, as a dual-stack daemon binds it
    };

    // A socket of this process on a port the system chooses, listening or
    // only bound.
    class TestSocket
    {
    public:
        TestSocket(Address address, bool listening)
        {
            const bool v6 = address == Address::Loopback6 || address == Address::Mapped6;
            fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_storage storage{};
            socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            if (v6)
            {
                auto& a = reinterpret_cast<sockaddr_in6&>(storage);
                a.sin6_family = AF_INET6;
                ::inet_pton(AF_INET6, address == Address::Loopback6 ? "::1" : "::ffff:127.0.0.1", &a.sin6_addr);
            }
            else
            {
                auto& a = reinterpret_cast<sockaddr_in&>(storage);
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(address == Address::Every4 ? INADDR_ANY : INADDR_LOOPBACK);
            }
            auto* addr = reinterpret_cast<sockaddr*>(&storage);
            if (fd < 0 || ::bind(fd, addr, len) != 0 || (listening && ::listen(fd, 1) != 0) ||
                ::getsockname(fd, addr, &len) != 0)
            {
                throw std::runtime_error("test socket");
            }
            port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                            : reinterpret_cast<sockaddr_in&>(storage).sin_port);
        }
        ~TestSocket() { ::close(fd); }

        int fd = -1;
        int port = 0;
    };

    // The stack waits for each daemon to listen on its own port: a port only
    // bound, or one where another process listens, must not count.
    TEST_F(DaemonTest, ListensOnCountsOnlyTheProcessOwnListener)
    {
        RdpStack::Daemon other = Shell("echo ready; exec sleep 100");
        ASSERT_TRUE(RdpStack::PollUntil([&] { return RdpStack::FileHolds(other.Output(), "ready"); }, 30s));
        struct Case
        {
            const char* name;
            Address address;
            bool listening;
            bool askOther;  // asked for the other process instead of this one
            bool expected;
        };
        const Case cases[] = {
            {"listening on 127.0.0.1", Address::Loopback4, true, false, true},
            {"listening on every address", Address::Every4, true, false, true},
            {"listening on ::1", Address::Loopback6, true, false, true},
            {"listening on ::ffff:127.0.0.1", Address::Mapped6, true, false, true},
            {"bound, not listening", Address::Loopback4, false, false, false},
            {"another process listens there", Address::Loopback4, true, true, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const TestSocket socket(c.address, c.listening);
            EXPECT_EQ(RdpStack::ListensOn(c.askOther ? other.Pid() : ::getpid(), socket.port), c.expected);
        }
        int closedPort = 0;
        {
            const TestSocket socket(Address::Loopback4, true);
            closedPort = socket.port;
        }
        EXPECT_FALSE(RdpStack::ListensOn(::getpid(), closedPort));
    }
}
