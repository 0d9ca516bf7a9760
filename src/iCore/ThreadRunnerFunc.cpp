/*
 * The creator and the host thread meet over three shared events: the constructor waits for
 * started, run() waits for exit, and JoinThread signals exit and waits for done. All three exist
 * before the host thread starts, because run() uses them unchecked. JoinThread works once per
 * object; the destructor calls it if nobody has.
 */
#include "iCore/ThreadRunnerFunc.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <boost/make_shared.hpp>

namespace iCore
{
    ThreadRunnerFuncProfile ServiceThreadProfile(const std::string& name)
    {
        ThreadRunnerFuncProfile profile;
        profile.m_name = name;
        profile.m_priority = Platform::Thread::LowPriority;
        profile.m_anyThreadJoin = true;
        return profile;
    }

    ThreadRunnerFunc::ThreadRunnerFunc(const ThreadRunnerFuncProfile& profile, const RunFn& fn, bool* timedOut)
        : Platform::Thread("Host" + profile.m_name), m_profile(profile), m_runFn(fn), m_threadJoined(false)
    {
        ESS_ASSERT(m_runFn);
        if (timedOut != nullptr)
        {
            *timedOut = false;
        }
        // Started and done are waited for on the creator's side and may be bound to it; exit is
        // waited for by the host thread, so it is made with false.
        const bool bindToCreator = !m_profile.m_anyThreadJoin;
        m_startedEvent = boost::make_shared<Utils::ThreadSyncEvent>(bindToCreator);
        m_doneEvent = boost::make_shared<Utils::ThreadSyncEvent>(bindToCreator);
        m_exitEvent = boost::make_shared<Utils::ThreadSyncEvent>(false);

        start(static_cast<Priority>(m_profile.m_priority));
        if (m_startedEvent->Wait(Timeout(m_profile.m_createTimeoutMs, Utils::ThreadSyncEvent::Infinite)))
        {
            return;
        }
        if (timedOut == nullptr)
        {
            ESS_HALT(L"Creation timeout");
        }
        *timedOut = true;
    }

    ThreadRunnerFunc::~ThreadRunnerFunc()
    {
        // A JoinThread that timed out has also set m_threadJoined, so no second join is tried and
        // wait() below blocks until the host thread ends.
        if (!m_threadJoined && !JoinThread())
        {
            ESS_HALT(L"JoinThread() && \"Run timeout\"");
        }
        // run() uses members of this object, so the host thread must be gone before they are
        // destroyed.
        wait();
    }

    bool ThreadRunnerFunc::JoinThread()
    {
        ESS_ASSERT(!m_threadJoined);
        Utils::ThreadSyncEvent::Ready(m_exitEvent);
        const bool done = m_doneEvent->Wait(Timeout(m_profile.m_joinTimeoutMs, Utils::ThreadSyncEvent::Infinite));
        m_threadJoined = true;
        return done;
    }

    Platform::dword ThreadRunnerFunc::Timeout(int value, Platform::dword defaultMs)
    {
        ESS_ASSERT(value >= 0);
        return value > 0 ? static_cast<Platform::dword>(value) : defaultMs;
    }

    void ThreadRunnerFunc::run()
    {
        MsgThread thread(m_profile.m_name, static_cast<Priority>(m_profile.m_priority), true, MsgThreadStrict);
        MsgThreadFnBlocked(thread, [this, &thread] { m_runFn(thread); });
        Utils::ThreadSyncEvent::Ready(m_startedEvent);

        m_exitEvent->Wait(Utils::ThreadSyncEvent::Infinite);

        // The message thread always ends before the done event.
        const Utils::FuncRAII end([this, &thread] {
            thread.Wait(0, false);
            Utils::ThreadSyncEvent::Ready(m_doneEvent);
        });
        // The guard above acts when run() returns: after this Break, and before the earlier
        // declared `thread` is destroyed.
        if (thread.IsRunning() && m_profile.m_noBreakOnExit == 0)
        {
            thread.Break();
        }
    }
}
