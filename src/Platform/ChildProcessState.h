#pragma once
// Platform::ChildProcessState: what the reaper and a child's handle share
// about one child: its pid and whether it has been collected. Collecting the
// child and signalling it take the same lock, so a signal never reaches a
// process that got the pid after the reaper collected the child.
//
// Shared (std::shared_ptr) by the reaper's list and the handle; any thread.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Platform
{
    class ChildProcessState
    {
    public:
        explicit ChildProcessState(pid_t pid) : m_pid(pid) {}

        ChildProcessState(const ChildProcessState&) = delete;
        ChildProcessState& operator=(const ChildProcessState&) = delete;

        pid_t Pid() const { return m_pid; }
        bool Collected() const { return m_collected; }

        // Collects the child when it has ended (without blocking); true once
        // it is collected. A child collected by someone else stays listed.
        bool TryCollect();

        // Sends sig unless the child was collected; 0 on success, else the
        // errno (ESRCH once collected).
        int Signal(int sig);

    private:
        const pid_t m_pid;
        std::mutex m_mutex;
        std::atomic<bool> m_collected{false};
    };

    // Hands the child to the process-wide reaper, creating it on first use.
    void AddChildToReaper(const std::shared_ptr<ChildProcessState>& child, const std::wstring& name);
}
