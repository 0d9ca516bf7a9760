/*
 * Runs a Node script as a child process over two pipes and turns its output into a list of events.
 * A reader thread appends lines and parsed objects under the mutex, while the test thread writes
 * commands and searches the list with a cursor that only moves forward. Shutdown is a chain:
 * closing the child's input ends the child, which ends its output, which ends the reader.
 */
#include "NodePeer.h"

#include "Support/WaitUntil.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace WsTest
{
    NodePeer::NodePeer(const std::vector<std::string>& args)
    {
        const std::string script = (std::filesystem::path(ZEV_WS_PEER_DIR) / "peer.js").string();
        int in[2];
        int out[2];
        // Close-on-exec keeps these descriptors out of other programs the process starts; a stray
        // copy of the input's write end would keep the peer from seeing its input close.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> argv = {"node", script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // The pointers refer into argv's strings, so argv must not change from here on. All of
        // this is built before the fork, because allocating in the child could hang on a lock
        // another thread held.
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        m_pid = fork();
        if (m_pid == 0)
        {
            // The copies made by dup2 lack the close-on-exec flag, so they survive execvp while
            // the originals close.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execvp("node", cargv.data());
            // Reached only when node could not be started; _exit skips the exit handlers and
            // stream buffers inherited from the test process.
            _exit(127);
        }
        close(in[0]);
        // While the parent held this write end, the reader would never see the end of the output.
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        m_reader = std::thread([this] { ReadOutput(); });
    }

    NodePeer::~NodePeer()
    {
        if (m_stdin >= 0) close(m_stdin);
        // The pid is still -1 when the pipes failed, and -1 would mean any child to waitpid and a
        // whole set of processes to kill.
        if (m_pid > 0)
        {
            // The peer ends when its input closes; one that does not within
            // the tests' wait limit fails the test and is killed.
            int status = 0;
            const bool ended =
                TestSupport::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) != 0; });
            EXPECT_TRUE(ended) << "the Node peer did not end when its input closed";
            if (!ended)
            {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        // Joined before m_stdout is closed, since the reader is using that descriptor until its
        // read ends.
        if (m_reader.joinable()) m_reader.join();
        if (m_stdout >= 0) close(m_stdout);
    }

    void NodePeer::Command(const boost::json::object& cmd)
    {
        const std::string line = boost::json::serialize(cmd) + "\n";
        std::size_t done = 0;
        while (done < line.size())
        {
            // A pipe may take only part of a long line, so the rest is offered again.
            const ssize_t n = write(m_stdin, line.data() + done, line.size() - done);
            if (n <= 0)
            {
                ADD_FAILURE() << "writing to the peer failed";
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    boost::json::object NodePeer::WaitEvent(const std::string& name, int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            // The cursor outlives the call. After events "a", "b", "c", waiting for "b" leaves it
            // at 2, and a later wait for "a" no longer finds the first one.
            for (; m_cursor < m_events.size(); ++m_cursor)
            {
                const boost::json::object& e = m_events[m_cursor];
                if (e.contains("event") && e.at("event").as_string() == name)
                {
                    return m_events[m_cursor++];
                }
            }
            // Checked only after the scan, so events that came before the output ended are still
            // found.
            if (m_ended || m_cv.wait_until(lock, deadline) == std::cv_status::timeout)
            {
                break;
            }
        }
        // Transcript takes the same non-recursive mutex and would deadlock if it were still held.
        lock.unlock();
        ADD_FAILURE() << "the peer sent no '" << name << "' event; it wrote:\n" << Transcript();
        return boost::json::object();
    }

    std::string NodePeer::Transcript() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        for (const std::string& line : m_lines) text += line.substr(0, 300) + "\n";
        return text;
    }

    void NodePeer::ReadOutput()
    {
        std::string pending;
        char buf[4096];
        for (;;)
        {
            const ssize_t n = read(m_stdout, buf, sizeof(buf));
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t eol;
            // One read can bring several lines or a piece of one; an unfinished piece stays in
            // pending for the next read.
            while ((eol = pending.find('\n')) != std::string::npos)
            {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                boost::system::error_code ec;
                const boost::json::value v = boost::json::parse(line, ec);
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
                // Lines that are not JSON objects go only into the transcript.
                if (!ec && v.is_object()) m_events.push_back(v.as_object());
                m_cv.notify_all();
            }
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Wakes a waiting WaitEvent at once instead of leaving it to its deadline.
        m_ended = true;
        m_cv.notify_all();
    }

    std::string Pattern(std::size_t size, std::size_t offset)
    {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string text(size, '\0');
        // Size 3 with offset 35 gives "9ab".
        for (std::size_t i = 0; i < size; ++i) text[i] = alphabet[(i + offset) % 36];
        return text;
    }

    std::uint32_t Fnv1a(const void* data, std::size_t size)
    {
        std::uint32_t h = 0x811c9dc5u;
        // Unsigned bytes keep values above 0x7F from being sign-extended into the upper bits of
        // the hash.
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
        {
            h ^= p[i];
            h *= 0x01000193u;
        }
        return h;
    }
}
