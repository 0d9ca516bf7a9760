#pragma once
// Platform::ChildProcessState: what the reaper and a child's handle share
// about one child: its pid, a process descriptor (pidfd) when the system gives
// one, and whether the child is gone.
//
// The host process may collect our children itself: with SIGCHLD set to
// SIG_IGN the system collects them, and a thread of the host may call
// waitpid(-1). A child that the system no longer lets us collect (ECHILD) has
// therefore ended. Its pid may then already belong to another process, so a
// signal goes through the process descriptor, which keeps naming our child
// (the system refuses to signal it once collected). Without a descriptor the
// pid is signalled only while it is still an uncollected child of ours;
// collecting and signalling take the same lock.
//
// Shared (std::shared_ptr) by the reaper's list and the handle; any thread.

#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>

namespace Platform
{
    class ChildProcessState
    {
    public:
        // Opens the child's process descriptor, while the child cannot have
        // been collected yet (or with no descriptor, when the system gives
        // none).
        explicit ChildProcessState(pid_t pid);
        ~ChildProcessState();

        ChildProcessState(const ChildProcessState&) = delete;
        ChildProcessState& operator=(const ChildProcessState&) = delete;

        pid_t Pid() const { return m_pid; }

        // The child has ended and was collected, by us or by someone else.
        bool Collected() const { return m_collected; }

        // Collects the child when it has ended (without blocking); true once
        // it is gone.
        bool TryCollect();

        // Sends sig unless the child is gone; 0 on success, else the errno
        // (ESRCH once gone).
        int Signal(int sig);

    private:
        // Under m_mutex: asks the system about the child without blocking
        // (waitid with WEXITED, WNOHANG and options). False when the child is
        // no longer ours to collect: someone else collected it. Otherwise
        // true, and info.si_pid is the pid when the child has ended.
        bool StillOurs(int options, siginfo_t& info);

        const pid_t m_pid;
        const int m_pidfd;
        std::mutex m_mutex;
        std::atomic<bool> m_collected{false};
    };

    // Hands the child to the process-wide reaper, creating it on first use.
    void AddChildToReaper(const std::shared_ptr<ChildProcessState>& child, const std::wstring& name);
}
