#pragma once
// iCore::ThreadRunnerFunc: starts a message thread together with a host
// thread that owns it. The host thread ("Host" + name) creates the message
// thread on its own stack, runs the user function there (typically one that
// constructs the objects living on that thread), reports the start, then
// waits for the end request; at the end it breaks the message thread (unless
// told not to), waits for it and destroys it.
//
// The creator owns the runner: its construction returns once the user
// function has run, its destruction once everything has ended. JoinThread and
// the destructor belong to the creator (to any thread with m_anyThreadJoin).

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypes.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Utils
{
    class ThreadSyncEvent;
}

namespace iCore
{
    class MsgThread;

    struct ThreadRunnerFuncProfile
    {
        // 0: the host breaks the message thread at the end; other: it only
        // waits until the message thread ends by itself.
        int m_noBreakOnExit = 0;
        // The message thread's name; the host thread is "Host" + m_name.
        std::string m_name;
        // A Platform::Thread::Priority, for both threads.
        int m_priority = Platform::Thread::NormalPriority;
        // Milliseconds; 0 means no limit.
        int m_createTimeoutMs = 0;
        int m_joinTimeoutMs = 0;
        // false: only the constructing thread may wait for the start and the
        // end; true: any thread.
        bool m_anyThreadJoin = false;
    };

    // The profile of a background thread whose runner is let go by whichever
    // thread ends its owner's service, as a plug-in's objects are by the
    // host's disconnection: low priority, broken at the end, joined from any
    // thread.
    ThreadRunnerFuncProfile ServiceThreadProfile(const std::string& name);

    class ThreadRunnerFunc : private Platform::Thread
    {
    public:
        using RunFn = boost::function<void(MsgThread&)>;

        // fn is called once, on the new message thread. Returns when fn has
        // run, or when m_createTimeoutMs passed first: then *timedOut is set,
        // or without timedOut that is fatal "Creation timeout".
        ThreadRunnerFunc(const ThreadRunnerFuncProfile& profile, const RunFn& fn, bool* timedOut = nullptr);
        // Joins unless joined (fatal when that times out), then waits for the
        // host thread to end.
        ~ThreadRunnerFunc() override;

        // Once: asks the host thread to end and waits up to m_joinTimeoutMs
        // for the message thread's end. True when it ended in time.
        bool JoinThread();

        // Fatal "value >= 0" for a negative value; value when above 0, else
        // defaultMs.
        static Platform::dword Timeout(int value, Platform::dword defaultMs);

    private:
        void run() override;

        const ThreadRunnerFuncProfile m_profile;
        RunFn m_runFn;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_startedEvent;
        // Made here, before the host starts, so that a join after a creation
        // time-out always finds it.
        boost::shared_ptr<Utils::ThreadSyncEvent> m_exitEvent;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_doneEvent;
        bool m_threadJoined;
    };
}
