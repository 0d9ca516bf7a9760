#include "ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace SoakKit
{
    ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                               const std::vector<std::pair<std::string, std::string>>& environment, LineFn onLine)
        : m_onLine(std::move(onLine))
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            bool replaced = false;
            for (const auto& [name, value] : environment)
                replaced = replaced || std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
            if (!replaced) env.emplace_back(*e);
        }
        for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const int rc = posix_spawn(&m_pid, argp[0], &actions, &attr, argp.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (rc != 0)
        {
            ::close(pipeFds[0]);
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
        }
        m_reader = std::thread([this, fd = pipeFds[0]] { ReadLines(fd); });
    }

    ChildProgram::~ChildProgram()
    {
        ::kill(-m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill(-m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The group's other members may still hold the pipe.
        ::kill(-m_pid, SIGKILL);
        m_reader.join();
    }

    void ChildProgram::ReadLines(int fd)
    {
        std::string pending;
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buffer, std::size_t(n));
            std::size_t start = 0;
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
                m_onLine(pending.substr(start, end - start));
            pending.erase(0, start);
        }
        if (!pending.empty()) m_onLine(pending);
        ::close(fd);
    }
}
