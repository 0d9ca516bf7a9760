// Every stand-in ends with what started it. A helper process (this binary,
// run with c_helperSwitch) starts desktop-peer through one of the starters
// of the tests, the real stack or the soak, towards a port where nobody
// listens, so that the desktop side keeps trying to reconnect, as it does
// after its test has gone. The test kills the helper with SIGKILL, as a
// time-out kills a test binary: the desktop side must end within the wait
// limit. It runs in a process group of its own, so nothing else ends it.

#include "ChildLaunch.h"
#include "ChildProgram.h"
#include "Daemon.h"
#include "RdpStack.h"
#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace
{
    namespace fs = std::filesystem;
    using TestSupport::kWaitLimit;

    constexpr char c_helperSwitch[] = "--start-stand-in";
    constexpr char c_upLine[] = "desktop-peer ws-port ";

    std::vector<std::string> DesktopPeer(int port)
    {
        return {DESKTOP_PEER_EXE, "--host-port", std::to_string(port)};
    }

    // The helper: starts desktop-peer towards `port` with the starter named
    // `starter`, waits until it is up, says "stand-in <pid>" and then waits
    // to be killed (or for its input to end). Its output file, for the
    // starter that needs one, goes into `folder`.
    int RunHelper(const std::string& starter, int port, const fs::path& folder)
    {
        std::unique_ptr<TestSupport::ChildProcess> child;
        std::unique_ptr<RdpStack::Daemon> daemon;
        std::unique_ptr<SoakKit::ChildProgram> program;
        std::atomic<bool> up{false};
        pid_t pid = -1;
        bool isUp = false;
        if (starter == "ChildProcess")
        {
            child = std::make_unique<TestSupport::ChildProcess>(DesktopPeer(port));
            pid = child->Pid();
            isUp = child->WaitForLine(c_upLine).has_value();
        }
        else if (starter == "Daemon")
        {
            const fs::path output = folder / "desktop-peer.out";
            daemon = std::make_unique<RdpStack::Daemon>(DesktopPeer(port), std::map<std::string, std::string>{}, output);
            pid = daemon->Pid();
            isUp = RdpStack::PollUntil([&] { return RdpStack::FileHolds(output, c_upLine); }, kWaitLimit);
        }
        else if (starter == "ChildProgram")
        {
            program = std::make_unique<SoakKit::ChildProgram>(
                DesktopPeer(port), std::vector<std::pair<std::string, std::string>>{},
                [&](const std::string& line) { up = up || line.rfind(c_upLine, 0) == 0; });
            pid = program->Pid();
            isUp = RdpStack::PollUntil([&] { return up.load(); }, kWaitLimit);
        }
        if (!isUp)
        {
            std::cout << "stand-in not up" << std::endl;
            return 1;
        }
        std::cout << "stand-in " << pid << std::endl;
        char c;
        while (::read(STDIN_FILENO, &c, 1) != 0)
        {
        }
        return 0;
    }

    // A port of 127.0.0.1 that is bound and never listens: a connection
    // there is refused at once, for as long as the object lives.
    class RefusingPort
    {
    public:
        RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            {
                throw std::system_error(errno, std::generic_category(), "no port");
            }
            m_port = ntohs(addr.sin_port);
        }
        ~RefusingPort() { ::close(m_fd); }
        RefusingPort(const RefusingPort&) = delete;
        RefusingPort& operator=(const RefusingPort&) = delete;

        int Port() const { return m_port; }

    private:
        int m_fd;
        int m_port = 0;
    };

    // A folder of the test's own, removed with the object.
    class TempFolder
    {
    public:
        TempFolder()
        {
            std::string pattern = (fs::temp_directory_path() / "stand-in-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
            m_path = pattern;
        }
        ~TempFolder()
        {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
        TempFolder(const TempFolder&) = delete;
        TempFolder& operator=(const TempFolder&) = delete;

        const fs::path& Path() const { return m_path; }

    private:
        fs::path m_path;
    };

    class StandInLifetime : public testing::TestWithParam<const char*>
    {
    };

    TEST_P(StandInLifetime, ADesktopSideEndsWhenWhatStartedItIsKilled)
    {
        const RefusingPort port;
        const TempFolder folder;
        TestSupport::ChildProcess helper({"/proc/self/exe", c_helperSwitch, GetParam(), std::to_string(port.Port()),
                                          folder.Path().string()},
                                         {{{"TMPDIR", folder.Path().string()}}, true});
        const std::optional<std::string> line = helper.WaitForLine("stand-in ");
        ASSERT_TRUE(line.has_value());
        const pid_t standIn = std::stoi(line->substr(9));
        // Known by a descriptor from now on: its id cannot be taken by another process.
        const int standInFd = int(::syscall(SYS_pidfd_open, standIn, 0));
        ASSERT_GE(standInFd, 0) << "the stand-in " << standIn << " has gone already";

        helper.Signal(SIGKILL);
        EXPECT_EQ(helper.WaitExit(), -SIGKILL);
        pollfd ended{standInFd, POLLIN, 0};
        const bool gone = ::poll(&ended, 1, int(kWaitLimit.count())) == 1;
        if (!gone) ::syscall(SYS_pidfd_send_signal, standInFd, SIGKILL, nullptr, 0);
        ::close(standInFd);
        EXPECT_TRUE(gone) << "desktop-peer " << standIn << " outlived the process that started it by "
                          << kWaitLimit.count() << " ms";
    }

    INSTANTIATE_TEST_SUITE_P(EachStarter, StandInLifetime, testing::Values("ChildProcess", "Daemon", "ChildProgram"),
                             [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

    TEST(ChildLaunch, AProgramThatCannotRunIsReportedByName)
    {
        try
        {
            ChildLaunch::Plan plan;
            plan.argv = {"/nonexistent/stand-in"};
            ChildLaunch::Start(plan);
            FAIL() << "started";
        }
        catch (const std::system_error& e)
        {
            EXPECT_EQ(e.code().value(), ENOENT);
            EXPECT_NE(std::string(e.what()).find("/nonexistent/stand-in"), std::string::npos) << e.what();
        }
    }
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == c_helperSwitch) return RunHelper(argv[2], std::stoi(argv[3]), argv[4]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
