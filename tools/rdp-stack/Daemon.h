#pragma once
// RdpStack::Daemon: one program of the stack, started by its path and
// arguments with a few variables added to the environment, its standard
// output and error appended to a file, and known by its process id only: it
// is signalled and reaped by that id, never looked up by name.
//
// The object owns the process: when it goes, a process still running gets
// SIGTERM, then SIGKILL if it has not ended within a bounded wait. It is
// started through ChildLaunch, so it also ends when the thread that made the
// object does (a killed test leaves no stack behind). Made, used and
// destroyed on one thread.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace RdpStack
{
    // Whether the process `pid` itself holds a TCP socket listening on the
    // loopback address at `port` (IPv4 or IPv6, or every address at that
    // port); another process listening there does not count.
    bool ListensOn(pid_t pid, int port);

    class Daemon
    {
    public:
        Daemon(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& output);
        ~Daemon();

        Daemon(const Daemon&) = delete;
        Daemon& operator=(const Daemon&) = delete;

        pid_t Pid() const { return m_pid; }
        const std::filesystem::path& Output() const { return m_output; }

        void Signal(int signal) const;
        // The exit status once ended: the exit code, or minus the signal that
        // ended it. Empty while it still runs after `limit`.
        std::optional<int> WaitExit(std::chrono::milliseconds limit);
        // SIGTERM, then SIGKILL after `grace`; the exit status.
        int Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

    private:
        pid_t m_pid = -1;
        std::filesystem::path m_output;
        std::optional<int> m_status;
    };
}
