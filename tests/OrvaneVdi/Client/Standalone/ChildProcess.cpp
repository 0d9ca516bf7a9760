/*
 * Starts a program with posix_spawn and gathers what it prints: a reader thread cuts the pipe's
 * bytes into lines for the journal, and the waiting methods search that journal again and again
 * until they match or time out. A positive m_pid means a child that has not been reaped yet;
 * signalling, waiting and destruction all depend on it. The second pipe carries no data, only the
 * wake-up that ends the reader.
 */
#include "ChildProcess.h"

#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace StandaloneTest
{
    namespace
    {
        // The name is compared together with its "=", so an extra "PATH=/x" replaces "PATH=/bin"
        // but leaves "PATHS=1" alone.
        std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
        {
            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e)
            {
                const std::string entry(*e);
                const std::string name = entry.substr(0, entry.find('=') + 1);
                bool replaced = false;
                for (const std::string& x : extra) replaced = replaced || x.rfind(name, 0) == 0;
                if (!replaced) env.push_back(entry);
            }
            env.insert(env.end(), extra.begin(), extra.end());
            return env;
        }

        // The result points into `texts`, which must stay alive and unchanged while it is used;
        // the closing null ends the array for posix_spawn.
        std::vector<char*> Pointers(std::vector<std::string>& texts)
        {
            std::vector<char*> res;
            for (std::string& t : texts) res.push_back(t.data());
            res.push_back(nullptr);
            return res;
        }
    }

    ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                               bool withStderr)
    {
        int out[2];
        // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes lose
        // the flag and stay open there.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(m_stopReading, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> args = argv;
        std::vector<std::string> envTexts = MergedEnvironment(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (withStderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        const int rc = posix_spawn(&m_pid, args.at(0).c_str(), &actions, nullptr, Pointers(args).data(),
                                   Pointers(envTexts).data());
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held this write end, the reader would never see the end of the output.
        close(out[1]);
        m_stdout = out[0];
        if (rc != 0)
        {
            ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(rc);
            // Keeps the other methods from signalling or reaping a process that never started.
            m_pid = -1;
        }
        m_reader = std::thread([this] { ReadOutput(); });
    }

    ChildProcess::~ChildProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        // The reader must be woken before the join, and its descriptors closed only after it,
        // because it polls them until it returns.
        if (m_stopReading[1] >= 0 && write(m_stopReading[1], "x", 1) != 1) ADD_FAILURE() << "stop the reader";
        if (m_reader.joinable()) m_reader.join();
        for (int fd : {m_stdout, m_stopReading[0], m_stopReading[1]})
        {
            if (fd >= 0) close(fd);
        }
    }

    int ChildProcess::WaitLine(const std::string& part, int n) const
    {
        int found = -1;
        (void)TestSupport::WaitUntil([&] {
            const std::vector<std::string> all = lines.Entries();
            int seen = 0;
            for (std::size_t i = 0; i < all.size(); ++i)
            {
                // Counts lines, not occurrences, afresh from the journal's start: for "up", "x",
                // "up" and n = 2 the result is index 2.
                if (all[i].find(part) != std::string::npos && ++seen == n)
                {
                    found = int(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::string ChildProcess::WaitValue(const std::string& prefix) const
    {
        std::string value;
        (void)TestSupport::WaitUntil([&] {
            for (const std::string& line : lines.Entries())
            {
                if (line.rfind(prefix, 0) == 0)
                {
                    value = line.substr(prefix.size());
                    return true;
                }
            }
            return false;
        });
        return value;
    }

    void ChildProcess::Signal(int signal) const
    {
        if (m_pid > 0) kill(m_pid, signal);
    }

    // The reader is not joined here, so last lines may still reach the journal after this returns.
    int ChildProcess::WaitExit()
    {
        if (m_pid <= 0) return -1;
        int status = 0;
        if (!TestSupport::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) != 0; }))
        {
            ADD_FAILURE() << "a child process did not end";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            status = -1;
        }
        // A reaped pid may be reused by the system, so it is forgotten; a second call returns -1.
        m_pid = -1;
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void ChildProcess::ReadOutput()
    {
        std::string pending;
        char buf[4096];
        for (;;)
        {
            pollfd fds[2] = {{m_stdout, POLLIN, 0}, {m_stopReading[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
            // Checked before the output, so a stop wins over bytes still unread.
            if (fds[1].revents != 0) break;
            const ssize_t n = read(m_stdout, buf, sizeof(buf));
            if (n <= 0) break;
            pending.append(buf, std::size_t(n));
            std::size_t eol;
            // One read may hold several lines or part of one: "ab\ncd" adds "ab" and keeps "cd"
            // until its newline comes.
            while ((eol = pending.find('\n')) != std::string::npos)
            {
                lines.Add(pending.substr(0, eol));
                pending.erase(0, eol + 1);
            }
        }
    }
}
