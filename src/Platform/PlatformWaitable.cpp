#include "Platform/PlatformWaitable.h"

#include "Platform/NamedMutexEx.h"
#include "Platform/PlatformConsole.h"
#include "Platform/PollingWaitable.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace
{
    using namespace Platform;

    std::atomic<KeyPollSource> g_keyPollSource{nullptr};
    std::atomic<ParentPidSource> g_parentPidSource{nullptr};

    class WaitProc : public PollingWaitable
    {
    public:
        explicit WaitProc(std::int64_t pid) : m_pid(pid) {}

    private:
        // Only "no such process" means gone: a process we may not signal
        // (EPERM) still exists.
        bool EventHappened() override
        {
            return kill(pid_t(m_pid), 0) != 0 && errno == ESRCH;
        }

        const std::int64_t m_pid;
    };

    class WaitParentProc : public PollingWaitable
    {
    public:
        explicit WaitParentProc(std::int64_t parentPid) : m_parentPid(parentPid) {}

    private:
        // The parent has gone once this process was re-parented (to init or
        // to a subreaper, whatever its id).
        bool EventHappened() override
        {
            const ParentProcessId parent = GetParentPID();
            return !parent.known || parent.pid != m_parentPid;
        }

        const std::int64_t m_parentPid;
    };

    class WaitKeyboard : public PollingWaitable
    {
    private:
        // A byte 0 is no key press.
        bool EventHappened() override
        {
            const KeyPollSource source = g_keyPollSource.load();
            return (source != nullptr ? source() : KeyWasPressed()) > 0;
        }
    };

    // Waits in slices of the poll period so that a break ends the wait after
    // the current slice; the mutex is held from a successful wait until the
    // waitable is destroyed, on the thread that made it.
    class WaitNamedMutex : public IBreakingWaitable
    {
    public:
        explicit WaitNamedMutex(const std::string& name) : m_mutex(name, c_openNamedMutex) {}

        ~WaitNamedMutex() override
        {
            if (m_mutex.IsLockedByMe()) m_mutex.unlock();
        }

        WaitNamedMutex(const WaitNamedMutex&) = delete;
        WaitNamedMutex& operator=(const WaitNamedMutex&) = delete;

        bool Wait(const Interval& interval) override
        {
            if (m_mutex.IsLockedByMe()) return !m_broken;
            const dword slice = PollingWaitable::PollPeriodMs(interval);
            const auto start = std::chrono::steady_clock::now();
            while (!m_broken)
            {
                dword wait = slice;
                bool last = false;
                if (!interval.IsInfinite())
                {
                    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start).count();
                    const long long left = static_cast<long long>(interval.Ms()) - elapsed;
                    if (left <= static_cast<long long>(slice))
                    {
                        wait = dword(std::max<long long>(left, 0));
                        last = true;
                    }
                }
                if (m_mutex.try_lock_for(wait)) return true;
                if (last) return false;
            }
            return false;
        }

        // Only marks the waitable: the lock belongs to the waiting thread,
        // which alone may release it.
        void Break() override { m_broken = true; }
        bool BreakIsSupported() const override { return false; }

    private:
        NamedMutexEx m_mutex;
        std::atomic<bool> m_broken{false};
    };

    WaitableResult Failed(const wchar_t* error)
    {
        return WaitableResult{nullptr, error};
    }
}

namespace Platform
{
    WaitableResult WaitableProcess(long pid)
    {
        // A negative id would name a process group (-1: every process).
        if (pid <= 0) return Failed(L"Invalid PID");
        return WaitableResult{std::make_unique<WaitProc>(pid), std::wstring()};
    }

    WaitableResult WaitableParentProcess()
    {
        const ParentProcessId parent = GetParentPID();
        if (!parent.known) return Failed(L"Can't get parent PID");
        return WaitableResult{std::make_unique<WaitParentProc>(parent.pid), std::wstring()};
    }

    WaitableResult WaitableKeyboard()
    {
        return WaitableResult{std::make_unique<WaitKeyboard>(), std::wstring()};
    }

    WaitableResult WaitableNamedMutex(const std::string& name)
    {
        if (name.empty()) return Failed(L"Name must be not empty");
        return WaitableResult{std::make_unique<WaitNamedMutex>(name), std::wstring()};
    }

    WaitableResult WaitableThread(void*)
    {
        return Failed(L"Not implemented");
    }

    ParentProcessId GetParentPID()
    {
        const ParentPidSource source = g_parentPidSource.load();
        if (source != nullptr) return source();
        return ParentProcessId{getppid(), true};
    }

    std::int64_t GetOwnPID()
    {
        return QCoreApplication::applicationPid();
    }

    KeyPollSource SetKeyPollSource(KeyPollSource source)
    {
        return g_keyPollSource.exchange(source);
    }

    ParentPidSource SetParentPidSource(ParentPidSource source)
    {
        return g_parentPidSource.exchange(source);
    }
}
