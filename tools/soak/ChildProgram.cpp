/*
 * Runs a program as a child process and turns its output into callbacks, one per line.
 * Construction makes a pipe, starts the child with the write end as its output and leaves a thread
 * blocked on the read end. Destruction ends the processes first and joins the thread last, because
 * the thread returns only when the pipe reports end of file.
 */
#include "ChildProgram.h"

#include "ChildLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace SoakKit
{
    ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                               const std::vector<std::pair<std::string, std::string>>& environment, LineFn onLine)
        : m_onLine(std::move(onLine))
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");

        ChildLaunch::Plan plan{argv, environment};
        plan.standard[STDOUT_FILENO] = pipeFds[1];
        plan.standard[STDERR_FILENO] = pipeFds[1];
        try
        {
            m_pid = ChildLaunch::Start(plan);
        }
        catch (...)
        {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            throw;
        }
        ::close(pipeFds[1]);
        // The parent's own write end is closed by now; if it stayed open, read would never report
        // end of file and the join in the destructor would hang.
        m_reader = std::thread([this, fd = pipeFds[0]] { ReadLines(fd); });
    }

    ChildProgram::~ChildProgram()
    {
        ::kill(-m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        // waitpid gives 0 while the program still runs; its id or -1 ends the loop.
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
        // Holds the unfinished line between reads: "ab\ncd" and then "e\n" hand over "ab" and
        // "cde".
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
        // A last line without a newline is handed over too.
        if (!pending.empty()) m_onLine(pending);
        ::close(fd);
    }
}
