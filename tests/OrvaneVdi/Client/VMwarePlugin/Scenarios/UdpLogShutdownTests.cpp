// The plug-in with UDP logging under the remote-desktop client stand-in
// (vc-host), one vc-host process per scenario: the records reach a receiver
// of the test while the channel carries data, and the disconnection and the
// unloading end everything in order (the client, then the UDP log output,
// whose socket holds the network thread, then the network thread), so that
// the host lives on and ends with its own exit code.

#include "PluginTree.h"

#include "Support/ChildProcess.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
    // A UDP socket on 127.0.0.1 with a port of the system's choice; each
    // receive gives up after the tests' wait limit.
    class Receiver
    {
    public:
        Receiver() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
        {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
            socklen_t size = sizeof(addr);
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size);
            m_port = ntohs(addr.sin_port);
            const timeval limit{TestSupport::kWaitLimit.count() / 1000, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        }
        ~Receiver() { ::close(m_fd); }

        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;

        std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

        // Reads until a datagram holds `part`; false after the limit.
        bool Find(const std::string& part)
        {
            const auto deadline = std::chrono::steady_clock::now() + TestSupport::kWaitLimit;
            std::string buffer(2048, '\0');
            while (std::chrono::steady_clock::now() < deadline)
            {
                const ssize_t size = ::recv(m_fd, buffer.data(), buffer.size(), 0);
                if (size < 0) return false;
                if (buffer.substr(0, std::size_t(size)).find(part) != std::string::npos) return true;
            }
            return false;
        }

    private:
        int m_fd;
        int m_port = 0;
    };
}

TEST(UdpLogShutdown, TheHostLivesOnThroughDisconnectionAndUnloading)
{
    struct Case
    {
        std::string name;
        // vc-host commands between the connection and the disconnection.
        std::vector<std::string> traffic;
    };
    std::vector<std::string> traffic = {"chunks 7"};
    for (int i = 0; i < 20; ++i) traffic.push_back("send not a session packet " + std::to_string(i));
    const std::vector<Case> cases = {
        {"without traffic", {}},
        {"with traffic", traffic},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        PluginScenarioTest::Tree tree("LogToUdp = " + receiver.Address() + "\n");
        TestSupport::ChildProcess host({VC_HOST_EXE, "--plugin", tree.Plugin().string()},
                                       {{{"HOME", tree.Dir().string()}, {"XDG_DATA_HOME", (tree.Dir() / "data").string()}},
                                        true});
        ASSERT_TRUE(host.WaitForLine(TestSupport::Contains("Start listening on"), "the client's server"));
        EXPECT_TRUE(receiver.Find("Start listening on")) << "records over UDP";

        host.WriteLine("connect");
        ASSERT_TRUE(host.WaitForLine("vc-host ok connect"));
        for (const std::string& command : c.traffic)
        {
            host.WriteLine(command);
            ASSERT_TRUE(host.WaitForLine("vc-host ok " + command));
        }
        host.WriteLine("disconnect");
        ASSERT_TRUE(host.WaitForLine(TestSupport::Contains("ConnectionEventProc Disconnected"), "disconnection"));
        ASSERT_TRUE(host.WaitForLine("vc-host ok disconnect"));
        EXPECT_TRUE(receiver.Find("VDI leg:")) << "the client's end before the UDP log output's";
        host.WriteLine("unload");
        ASSERT_TRUE(host.WaitForLine("vc-host ok unload"));
        host.WriteLine("exit 0");
        EXPECT_EQ(host.WaitExit(), 0);
        EXPECT_EQ(host.CountLines(TestSupport::Contains("~SafeRefServer")), 0u);
        EXPECT_EQ(host.CountLines(TestSupport::Contains("Aborted!")), 0u);
    }
}
