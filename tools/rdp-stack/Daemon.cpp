#include "Daemon.h"

#include "ChildLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace RdpStack
{
    bool ListensOn(pid_t pid, int port)
    {
        // The kernel's tables of TCP sockets: "sl local rem st ... inode",
        // addresses in hex as the kernel holds them, then ":port"; the
        // listening state is 0A. A daemon may listen on an IPv6 socket that
        // also takes IPv4 (xrdp-sesman does).
        char portText[8];
        std::snprintf(portText, sizeof portText, ":%04X", port);
        const std::set<std::string> addresses = {
            "0100007F", "00000000",                                                  // 127.0.0.1, 0.0.0.0
            "0000000000000000FFFF00000100007F", "00000000000000000000000001000000",  // ::ffff:127.0.0.1, ::1
            "00000000000000000000000000000000"};                                     // ::
        std::set<std::string> sockets;
        for (const char* tableFile : {"/proc/net/tcp", "/proc/net/tcp6"})
        {
            std::ifstream table(tableFile);
            std::string line;
            std::getline(table, line);
            while (std::getline(table, line))
            {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                      timeout >> inode))
                {
                    continue;
                }
                const auto colon = local.find(':');
                if (state == "0A" && colon != std::string::npos && local.substr(colon) == portText &&
                    addresses.contains(local.substr(0, colon)))
                {
                    sockets.insert("socket:[" + inode + "]");
                }
            }
        }
        if (sockets.empty()) return false;
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        {
            std::error_code linkError;
            const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), linkError);
            if (!linkError && sockets.contains(target.string())) return true;
        }
        return false;
    }

    Daemon::Daemon(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::filesystem::path& output)
        : m_output(output)
    {
        // Its own descriptors, closed once the program has them.
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const auto closeBoth = [&] {
            for (int fd : {input, out})
            {
                if (fd >= 0) ::close(fd);
            }
        };
        if (input < 0 || out < 0)
        {
            const int error = errno;
            closeBoth();
            throw std::runtime_error("cannot start " + argv.at(0) + ": " + output.string() + ": " + std::strerror(error));
        }
        // A process group of its own (ChildLaunch.h): a terminal's Ctrl-C
        // reaches only the program that started the stack, which stops the
        // rest by id; and each program ends with the one that started it.
        ChildLaunch::Plan plan{argv, {env.begin(), env.end()}};
        plan.standard[STDIN_FILENO] = input;
        plan.standard[STDOUT_FILENO] = out;
        plan.standard[STDERR_FILENO] = out;
        try
        {
            m_pid = ChildLaunch::Start(plan);
        }
        catch (...)
        {
            closeBoth();
            throw;
        }
        closeBoth();
    }

    Daemon::~Daemon()
    {
        Stop();
    }

    void Daemon::Signal(int signal) const
    {
        if (m_pid > 0 && !m_status) ::kill(m_pid, signal);
    }

    std::optional<int> Daemon::WaitExit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_status && m_pid > 0)
        {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid)
            {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (r < 0 || std::chrono::steady_clock::now() >= deadline) break;
            // A child's end is not announced to a thread; a short nap
            // between checks keeps the bounded wait cheap.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_status;
    }

    int Daemon::Stop(std::chrono::milliseconds grace)
    {
        if (m_pid <= 0) return -1;
        Signal(SIGTERM);
        if (!WaitExit(grace))
        {
            Signal(SIGKILL);
            WaitExit(std::chrono::seconds(10));
        }
        return m_status.value_or(-SIGKILL);
    }
}
