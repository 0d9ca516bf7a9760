/*
 * Launches a program on a socket for its input and a pipe for its output, then has a reader thread
 * split what arrives into m_lines. The test's thread searches that list, while m_mutex guards the
 * list, m_cursor and m_outputEnded, and m_changed wakes a waiter. The process id and exit status
 * need no lock, because the reader never touches them. Destruction has a fixed order: kill the
 * group, stop and join the reader, close the descriptors, then search the lines for sanitizer
 * reports.
 */
#include "Support/ChildProcess.h"

#include "ChildLaunch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace TestSupport
{
    namespace
    {
        // How ThreadSanitizer opens a report of a finding the program survives
        // (a data race, a lock-order inversion, a use after free, ...), and
        // the line that closes it.
        constexpr const char* c_sanitizerWarning = "WARNING: ThreadSanitizer:";
        constexpr const char* c_sanitizerSummary = "SUMMARY: ThreadSanitizer:";
        // The lines of a report shown in the failure: its stacks, not more.
        constexpr std::size_t c_reportLines = 60;

        int RemainingMs(std::chrono::steady_clock::time_point deadline)
        {
            // The cast drops fractions, so 0.9 ms left counts as 0 and ends the wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            return left.count() > 0 ? int(left.count()) : 0;
        }
    }

    LineMatch StartsWith(std::string prefix)
    {
        // Searching backwards from position 0 tests that position alone, so a long line is not
        // scanned.
        return [prefix = std::move(prefix)](const std::string& line) { return line.rfind(prefix, 0) == 0; };
    }

    LineMatch Contains(std::string part)
    {
        return [part = std::move(part)](const std::string& line) { return line.find(part) != std::string::npos; };
    }

    ChildProcess::ChildProcess(std::vector<std::string> argv, ChildProcessOptions options)
    {
        // Standard input is a socket, so that writing to a program that has
        // ended is an error instead of SIGPIPE in the test.
        int input[2], output[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
            ::pipe2(m_stopReader, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "no pipes for " << argv.at(0) << ": " << std::strerror(errno);
            return;
        }
        // The program gets input[1] and output[1]. The test closes its own copies after the start,
        // failed or not: with output[1] still open here, the reader would never see the output
        // end.
        ChildLaunch::Plan plan{argv, options.environment};
        plan.standard[STDIN_FILENO] = input[1];
        plan.standard[STDOUT_FILENO] = output[1];
        if (options.captureStderr) plan.standard[STDERR_FILENO] = output[1];
        std::string error;
        try
        {
            m_pid = ChildLaunch::Start(plan);
        }
        catch (const std::system_error& e)
        {
            error = e.what();
        }
        ::close(input[1]);
        ::close(output[1]);
        m_input = input[0];
        m_output = output[0];
        if (!error.empty())
        {
            // Signal, WaitExit and the destructor take a pid that is not positive to mean that
            // nothing was started.
            m_pid = -1;
            ADD_FAILURE() << error;
            return;
        }
        m_pidFd = int(::syscall(SYS_pidfd_open, m_pid, 0));
        // Started last, since the thread uses m_output and m_stopReader at once.
        m_reader = std::thread([this] { ReadOutput(); });
    }

    ChildProcess::~ChildProcess()
    {
        if (m_pid > 0)
        {
            // The group, even when its leader has ended: what it started may live on.
            ::kill(-m_pid, SIGKILL);
            // A status that WaitExit has collected cannot be waited for again.
            if (!m_exit) ::waitpid(m_pid, nullptr, 0);
        }
        // The reader is told to stop rather than left to wait for the end of the output, which a
        // process outside the group could hold open. It must be joined before its descriptors are
        // closed.
        if (m_reader.joinable())
        {
            (void)!::write(m_stopReader[1], "x", 1);
            m_reader.join();
        }
        for (int fd : {m_pidFd, m_input, m_output, m_stopReader[0], m_stopReader[1]})
        {
            if (fd >= 0) ::close(fd);
        }
        FailOnSanitizerReports();
    }

    bool ChildProcess::WriteLine(const std::string& line)
    {
        const std::string text = line + "\n";
        std::size_t done = 0;
        while (m_input >= 0 && done < text.size())
        {
            // A send may take only part of the text: if 3 of 5 bytes go, the next round sends 2
            // from offset 3. MSG_NOSIGNAL turns a vanished reader into an error return.
            const ssize_t n = ::send(m_input, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        // After CloseInput the loop never runs and done stays 0; as text holds at least the
        // newline, that counts as a failure too.
        if (done == text.size()) return true;
        ADD_FAILURE() << "the program no longer reads its input; line: " << line;
        return false;
    }

    void ChildProcess::CloseInput()
    {
        if (m_input >= 0) ::close(m_input);
        // Keeps the destructor from closing the same number twice, and makes later WriteLine calls
        // fail.
        m_input = -1;
    }

    std::optional<std::string> ChildProcess::WaitForLine(const LineMatch& match, const std::string& what,
                                                         std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            // Lines already collected are tried before the clock or the end of output counts. The
            // cursor outlives the call: with "a", "ready", "b", a wait for "ready" leaves it at 2,
            // and the next wait starts at "b". The matcher runs with the mutex held, so it must
            // not call Lines or CountLines on this object.
            while (m_cursor < m_lines.size())
            {
                const std::string& line = m_lines[m_cursor++];
                if (match(line)) return line;
            }
            if (m_outputEnded || !m_changed.wait_until(lock, deadline, [&] { return m_outputEnded || m_cursor < m_lines.size(); }))
                break;
        }
        const bool ended = m_outputEnded;
        // Tail takes the same mutex, so it has to be free by then.
        lock.unlock();
        ADD_FAILURE() << (ended ? "the output ended" : "timed out") << " waiting for a line: " << what
                      << "\nlast lines:\n"
                      << Tail();
        return std::nullopt;
    }

    std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds limit)
    {
        return WaitForLine(StartsWith(prefix), "starting with '" + prefix + "'", limit);
    }

    std::vector<std::string> ChildProcess::Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    std::size_t ChildProcess::CountLines(const LineMatch& match) const
    {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const std::string& line : m_lines) count += match(line) ? 1 : 0;
        return count;
    }

    void ChildProcess::Signal(int signal)
    {
        // Both tests matter: kill with pid -1 would signal every process the test may reach, and
        // once the program is reaped its number may belong to another process.
        if (m_pid > 0 && !m_exit) ::kill(m_pid, signal);
    }

    std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && !m_exit)
        {
            int status = 0;
            // Asked before the time is checked, so a program that has already ended is reported
            // even with a limit of 0. Later calls skip the loop and return the stored result.
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid)
            {
                // Exit code 3 gives 3; an end by SIGKILL, signal 9, gives -9.
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            const int left = RemainingMs(deadline);
            if (r < 0 || left == 0) break;
            // The process descriptor becomes readable when the program ends.
            pollfd p{m_pidFd, POLLIN, 0};
            // Waiting at most 100 ms at a time keeps the loop asking waitpid even without a
            // process descriptor, since poll passes over a negative one.
            if (::poll(&p, 1, std::min(left, 100)) < 0 && errno != EINTR) break;
        }
        if (!m_exit) ADD_FAILURE() << "the program did not end; last lines:\n" << Tail();
        return m_exit;
    }

    void ChildProcess::ReadOutput()
    {
        std::string pending;
        char buffer[65536];
        for (;;)
        {
            pollfd p[2] = {{m_output, POLLIN, 0}, {m_stopReader[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno == EINTR) continue;
            // The stop request is looked at before the output, so a program that keeps writing
            // cannot hold up the join.
            if (p[1].revents != 0) break;
            const ssize_t n = ::read(m_output, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Only the new bytes are searched: a line may be megabytes long.
            std::size_t start = 0, end = pending.size();
            pending.append(buffer, std::size_t(n));
            std::lock_guard lock(m_mutex);
            // With "ab" pending and "c\nd" read, the search starts at 2, finds the newline at 3
            // and stores "abc"; "d" stays pending for the next read.
            while ((end = pending.find('\n', end)) != std::string::npos)
            {
                m_lines.push_back(pending.substr(start, end - start));
                start = ++end;
            }
            pending.erase(0, start);
            m_changed.notify_all();
        }
        std::lock_guard lock(m_mutex);
        // Set on every way out of the loop, so that a waiter gives up at once instead of using up
        // its limit.
        m_outputEnded = true;
        m_changed.notify_all();
    }

    std::string ChildProcess::Tail() const
    {
        std::lock_guard lock(m_mutex);
        std::string tail;
        // The last 30 lines, each cut to 300 characters: of 42 lines, those from index 12 on. The
        // size is compared first because the unsigned subtraction would wrap on a shorter list.
        for (std::size_t i = m_lines.size() > 30 ? m_lines.size() - 30 : 0; i < m_lines.size(); ++i)
            tail += "  " + m_lines[i].substr(0, 300) + "\n";
        return tail;
    }

    void ChildProcess::FailOnSanitizerReports() const
    {
        std::lock_guard lock(m_mutex);
        std::size_t reports = 0;
        std::string text;
        for (std::size_t i = 0; i < m_lines.size(); ++i)
        {
            if (m_lines[i].find(c_sanitizerWarning) == std::string::npos) continue;
            ++reports;
            // A report is copied up to and including its summary line, or for 60 lines if no
            // summary comes sooner. All reports go into one failure.
            for (std::size_t j = i; j < m_lines.size() && j < i + c_reportLines; ++j)
            {
                text += "  " + m_lines[j].substr(0, 300) + "\n";
                if (m_lines[j].find(c_sanitizerSummary) != std::string::npos) break;
            }
        }
        if (reports > 0) ADD_FAILURE() << "the program's sanitizer reported " << reports << " finding(s):\n" << text;
    }
}
