#pragma once
// A program started by a test, with its standard input and output on pipes.
// Every wait is bounded: a line that never comes or a process that never ends
// fails the test instead of hanging it. The process is killed when the
// object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace VcHostTest
{
    class ChildProcess
    {
    public:
        explicit ChildProcess(const std::vector<std::string>& argv)
        {
            int in[2], out[2];
            if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            const int rc = ::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(in[0]);
            ::close(out[1]);
            m_in = in[1];
            m_out = out[0];
            if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
        }

        ~ChildProcess()
        {
            if (m_pid > 0 && !m_exitCode)
            {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
            if (m_in >= 0) ::close(m_in);
            ::close(m_out);
        }

        void WriteLine(const std::string& line)
        {
            const std::string text = line + "\n";
            if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                throw std::runtime_error("write to child");
        }

        // Sends a signal, for a program that ends cleanly on one.
        void Signal(int sig) { ::kill(m_pid, sig); }

        void CloseInput()
        {
            ::close(m_in);
            m_in = -1;
        }

        // The next line of output; empty when none came within the limit or
        // the output ended.
        std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(30))
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            for (;;)
            {
                const auto nl = m_buffer.find('\n');
                if (nl != std::string::npos)
                {
                    std::string line = m_buffer.substr(0, nl);
                    m_buffer.erase(0, nl + 1);
                    m_lines.push_back(line);
                    return line;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return std::nullopt;
                pollfd p{m_out, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
                char chunk[4096];
                const ssize_t n = ::read(m_out, chunk, sizeof chunk);
                if (n <= 0) return std::nullopt;
                m_buffer.append(chunk, static_cast<std::size_t>(n));
            }
        }

        // Reads lines until one starts with `prefix`; that line, or empty.
        std::optional<std::string> WaitForLine(const std::string& prefix)
        {
            while (auto line = ReadLine())
            {
                if (line->rfind(prefix, 0) == 0) return line;
            }
            return std::nullopt;
        }

        // The exit code; empty when the process did not end within the limit
        // or ended by a signal (then -signal).
        std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(30))
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!m_exitCode)
            {
                int status = 0;
                const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
                if (r == m_pid)
                {
                    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
                // Drain the output meanwhile, so the child never blocks on it.
                ReadLine(std::chrono::milliseconds(20));
            }
            return m_exitCode;
        }

        const std::vector<std::string>& Lines() const { return m_lines; }

    private:
        pid_t m_pid = -1;
        int m_in = -1;
        int m_out = -1;
        std::string m_buffer;
        std::vector<std::string> m_lines;
        std::optional<int> m_exitCode;
    };
}
