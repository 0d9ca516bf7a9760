/*
 * Runs the program as a child whose standard output is a pipe. A reader thread splits the pipe's
 * bytes into lines, and the waiting methods poll that journal or the child's state from the test's
 * thread. The reader ends only when the pipe does, so the child is ended before the thread is
 * joined.
 */
#include "PeerProcess.h"

#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DesktopPeerTest
{
    PeerProcess::PeerProcess(const std::vector<std::string>& args)
    {
        int out[2];
        // Close-on-exec keeps both pipe ends out of the new program; the copy dup2 makes on
        // standard output lacks the flag and survives.
        if (pipe2(out, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "pipe";
            return;
        }
        std::vector<std::string> argv = {ZEV_DESKTOP_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
        // While the parent held this write end, the reader would never see the end of the output
        // and the join would hang.
        close(out[1]);
        m_stdout = out[0];
        m_reader = std::thread([this] { ReadOutput(); });
    }

    PeerProcess::~PeerProcess()
    {
        Stop();
        if (m_reader.joinable()) m_reader.join();
        if (m_stdout >= 0) close(m_stdout);
    }

    int PeerProcess::WaitLine(const std::string& part)
    {
        // Each poll scans from the first line, so output that came before the call counts too.
        int found = -1;
        (void)TestSupport::WaitUntil([&] {
            const std::vector<std::string> all = lines.Entries();
            for (std::size_t i = 0; i < all.size(); ++i)
            {
                if (all[i].find(part) != std::string::npos)
                {
                    found = int(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    int PeerProcess::WaitPort(const std::string& what)
    {
        const std::string prefix = "desktop-peer " + what + " ";
        const int i = WaitLine(prefix);
        if (i < 0) return -1;
        const std::string line = lines.Entries()[std::size_t(i)];
        // With what = "port", the line "desktop-peer port 4100" gives 4100.
        return std::stoi(line.substr(line.find(prefix) + prefix.size()));
    }

    int PeerProcess::WaitExit()
    {
        // Once reaped, the child's stored code is returned, so the destructor may stop it again.
        if (m_pid <= 0) return m_exitCode;
        int status = 0;
        if (!TestSupport::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) != 0; }))
        {
            ADD_FAILURE() << "desktop-peer did not end";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            status = -1;
        }
        m_pid = -1;
        // A normal exit with 3 gives 3; death by SIGTERM gives -1.
        m_exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_exitCode;
    }

    int PeerProcess::Stop()
    {
        if (m_pid > 0) kill(m_pid, SIGTERM);
        return WaitExit();
    }

    void PeerProcess::ReadOutput()
    {
        std::string pending;
        char buf[4096];
        for (;;)
        {
            const ssize_t n = read(m_stdout, buf, sizeof(buf));
            if (n <= 0) break;
            pending.append(buf, std::size_t(n));
            std::size_t eol;
            // A read can end mid-line: "ab\ncd" adds "ab" and keeps "cd" for the next read.
            while ((eol = pending.find('\n')) != std::string::npos)
            {
                lines.Add(pending.substr(0, eol));
                pending.erase(0, eol + 1);
            }
        }
    }
}
