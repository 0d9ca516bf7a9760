/*
 * Holds the parts of the test runner that do not depend on the test object's type. The calling
 * thread polls flags that the test thread sets, sleeping between looks, while exceptions of the
 * test thread and its pool are passed to the caller's events.
 */
#include "iCore/ThreadRunner.h"

#include "Platform/PlatformTime.h"
#include "Utils/TimerTicks.h"

#include <typeinfo>

namespace iCore
{
    // Several requests between two polls count as one. One that arrives between the read and the
    // clear is merged as well, which is harmless because WaitLoop restarts its clock right after.
    bool TR::Helper::TakeWatchDogReset()
    {
        if (!m_watchDogReset.Get())
        {
            return false;
        }
        m_watchDogReset.Set(false);
        return true;
    }

    void TR::HookThread::OnMsgException(const std::exception& e, MsgBase* msg, bool& handled)
    {
        if (m_events == nullptr)
        {
            std::string text = std::string("HookThread is null; ") + e.what();
            if (msg != nullptr)
            {
                text += std::string("; ") + typeid(*msg).name();
            }
            ESS_HALT(ESS::ToWide(text));
        }
        if (m_pool)
        {
            m_events->OnThreadPoolException(m_runner, &e, &handled);
        }
        else
        {
            m_events->OnThreadException(m_runner, &e, &handled);
        }
    }

    IThreadRunner& ThreadRunner::getThreadRunner()
    {
        ESS_ASSERT(m_helper.get() != 0);
        return *m_helper;
    }

    bool ThreadRunner::WaitLoop(IThreadRunnerEvents* events)
    {
        TR::Helper& helper = *m_helper;
        Utils::TimerTicks waited;
        waited.Reset();
        for (;;)
        {
            // Looked at first, so a completion seen in the same round as an expired limit still
            // counts as success.
            if (helper.getCompletedFlag().AtomicLoad() != 0)
            {
                return true;
            }
            // Must come before the limit check: a reset asked for during the last sleep then still
            // prevents the time-out.
            if (helper.TakeWatchDogReset())
            {
                waited.Reset();
            }
            if (m_timeoutMs > 0 && waited.Get() > static_cast<Platform::dword>(m_timeoutMs))
            {
                if (events != nullptr)
                {
                    events->OnTimeout(helper);
                }
                return false;
            }
            if (!helper.getThread().IsRunning())
            {
                if (events != nullptr)
                {
                    events->OnThreadUnexpectedStop(helper);
                }
                return false;
            }
            FinalizeThreads();
            Platform::ThreadSleep(static_cast<unsigned>(m_pollPeriodMs));
        }
    }

    // Returns when either flag is set, so a caller that passes failed must check which one ended
    // the wait. AsyncDelete passes null, and its wait is bound by m_createTimeoutMs too.
    void ThreadRunner::WaitForFlag(const Utils::AtomicInt& flag, const Utils::AtomicInt* failed) const
    {
        Utils::TimerTicks waited;
        waited.Reset();
        while (flag.AtomicLoad() == 0 && (failed == nullptr || failed->AtomicLoad() == 0))
        {
            if (m_createTimeoutMs != 0 && waited.Get() > static_cast<Platform::dword>(m_createTimeoutMs))
            {
                ESS_HALT(L"0 && \"Timeout\"");
            }
            Platform::ThreadSleep(50);
        }
    }

    void DoFinalizeThreads() {}
}
