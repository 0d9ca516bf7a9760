#pragma once
// iCore::MsgTimerEx: the timer of application objects. It runs a function on
// its message thread after a delay, once or repeatedly, and can be stopped or
// restarted at any moment with the guarantee that once Stop or a new Start
// has returned, no call of the earlier start is made any more.
//
// A plain message timer cannot promise that: a copy of its event may already
// wait in the queue when it is stopped. So every Start makes a new inner
// timer object (Impl) and marks the previous one dead; a late event of a dead
// Impl finds it dead and is dropped. Dead Impls are deleted by a cleanup
// message posted to the timer's own thread.
//
// Owned by the object that uses it (usually a member); made, used and
// destroyed on its message thread only. It must not be destroyed from inside
// its own function (the running message targets its Impl).

#include "iCore/MsgObject.h"

#include <boost/function.hpp>

#include <memory>
#include <vector>

namespace iCore
{
    class MsgTimerEx : public MsgObject
    {
    public:
        explicit MsgTimerEx(MsgThread& thread);
        // Deletes every Impl (each stops its timer).
        ~MsgTimerEx() override;

        // Replaces any running start: fn runs on the thread after intervalMs
        // and, with repeat, every intervalMs after that. Fatal "fn" for an
        // empty function; an interval outside 1 .. 1296000000 throws (the
        // previous start is stopped all the same).
        void Start(const boost::function<void()>& fn, int intervalMs, bool repeat);
        // After it returns the current start never calls its function again.
        void Stop();

        // Fatal off the timer's thread.
        void AssertContext() const;

    private:
        class Impl;

        // What an Impl's timer event runs.
        void DoCallback(Impl* t, const boost::function<void()>& fn);
        void RequestCleanup();
        void Cleanup();

        // Oldest first; only the newest may be alive.
        std::vector<std::unique_ptr<Impl>> m_timers;
        // A cleanup request is queued: it deletes whatever is dead when it
        // runs, so a later request before it would find nothing more.
        bool m_cleanupPending = false;
    };
}
