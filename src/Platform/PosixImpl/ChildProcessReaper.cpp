// The process-wide reaper of child processes: one plain thread (no
// registered name, no crash guard) that every 100 ms collects the listed
// children that have ended, without blocking, and drops them from its list,
// with those that the host process has collected itself.

#include "Platform/ChildProcessState.h"
#include "Platform/PlatformProcess.h"

#include "Utils/DebugLogFile.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <thread>
#include <vector>

namespace
{
    using Platform::ChildProcessState;

    // Entries leave m_children only through CollectEnded, and the destructor reports those whose
    // child still runs.
    class ChildrenHandler
    {
    public:
        ChildrenHandler() : m_thread([this] { Run(); }) {}

        // At the end of the process: children still running are reported
        // and left running.
        ~ChildrenHandler()
        {
            {
                // The flag changes under the mutex that the wait uses, so the thread cannot test
                // it, miss the notify and sleep out its 100 ms.
                std::lock_guard<std::mutex> lock(m_stopMutex);
                m_stop = true;
            }
            m_stopChanged.notify_all();
            m_thread.join();
            // After the join the thread no longer touches the list. One last TryCollect picks up
            // children that ended since its last pass.
            for (const ChildItem& child : m_children)
            {
                if (child.state->TryCollect()) continue;
                Utils::DebugLogFile::Write(fmt::format(L"~ Child process hasn't finished, PID '{}' '{}'",
                                                       child.state->Pid(), child.name), true);
            }
        }

        void Add(const std::shared_ptr<ChildProcessState>& state, const std::wstring& name)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_children.push_back(ChildItem{state, name});
        }

    private:
        struct ChildItem
        {
            std::shared_ptr<ChildProcessState> state;
            std::wstring name;
        };

        void Run()
        {
            std::unique_lock<std::mutex> stopLock(m_stopMutex);
            while (!m_stop)
            {
                // A pass runs outside m_stopMutex, so the destructor can set m_stop meanwhile;
                // wait_for tests the flag before it sleeps and then returns at once.
                stopLock.unlock();
                CollectEnded();
                stopLock.lock();
                m_stopChanged.wait_for(stopLock, std::chrono::milliseconds(100), [this] { return m_stop; });
            }
        }

        void CollectEnded()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            std::erase_if(m_children, [](const ChildItem& child) { return child.state->TryCollect(); });
        }

        std::mutex m_lock;                 // guards the list
        std::vector<ChildItem> m_children;
        std::mutex m_stopMutex;
        std::condition_variable m_stopChanged;
        bool m_stop = false;
        // Must stay the last member: members are built in order of declaration, and the thread
        // uses the others as soon as it starts.
        std::thread m_thread;
    };

    ChildrenHandler& Handler()
    {
        static ChildrenHandler g_handler;
        return g_handler;
    }
}

namespace Platform
{
    // When pidfd_open fails, m_pidfd is -1 and the other methods work by pid instead.
    ChildProcessState::ChildProcessState(pid_t pid)
        : m_pid(pid), m_pidfd(int(syscall(SYS_pidfd_open, pid, 0)))
    {
    }

    ChildProcessState::~ChildProcessState()
    {
        if (m_pidfd >= 0) close(m_pidfd);
    }

    // Needs m_mutex held and info zeroed. False only on ECHILD, when the child was collected
    // elsewhere; another error, such as EINTR, counts as still ours.
    bool ChildProcessState::StillOurs(int options, siginfo_t& info)
    {
        options |= WEXITED | WNOHANG;
        const int rc = m_pidfd >= 0 ? waitid(P_PIDFD, id_t(m_pidfd), &info, options)
                                    : waitid(P_PID, id_t(m_pid), &info, options);
        return rc == 0 || errno != ECHILD;
    }

    bool ChildProcessState::TryCollect()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        siginfo_t info{};
        // For pid 4200: while it runs, waitid succeeds with si_pid 0 and the result is false; once
        // it has ended, si_pid is 4200 and this call has reaped it. After that m_collected keeps
        // the pid, which the system may reuse, from being waited for again.
        if (!m_collected && (!StillOurs(0, info) || info.si_pid == m_pid)) m_collected = true;
        return m_collected;
    }

    int ChildProcessState::Signal(int sig)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_collected) return ESRCH;
        if (m_pidfd >= 0) return syscall(SYS_pidfd_send_signal, m_pidfd, sig, nullptr, 0) == 0 ? 0 : errno;
        // Still ours, ended or not, the child keeps its pid.
        siginfo_t info{};
        // WNOWAIT leaves an ended child for TryCollect to reap. The mutex, held until after kill,
        // keeps TryCollect from freeing the pid in between.
        if (!StillOurs(WNOWAIT, info))
        {
            m_collected = true;
            return ESRCH;
        }
        return kill(m_pid, sig) == 0 ? 0 : errno;
    }

    void AddChildToReaper(const std::shared_ptr<ChildProcessState>& child, const std::wstring& name)
    {
        Handler().Add(child, name);
    }

    bool AddChildProcessToHandler(int pid, const std::wstring& name)
    {
        // To kill(), 0 and negative numbers mean groups of processes, not one child.
        if (pid < 1) return false;
        AddChildToReaper(std::make_shared<ChildProcessState>(pid), name);
        return true;
    }
}
