#pragma once
// Utils::ThreadSyncEvent: a one-shot event. One thread waits on it, with or
// without a time limit, until another thread makes it ready; a ready signal
// sent before the wait starts is not lost. Destroying an event that was never
// made ready is fatal.
//
// Events that cross threads are owned by a boost::shared_ptr: the waiter and
// every queued function that will make the event ready each hold a copy, and
// readiers use the static Ready, which keeps the event alive for the call.
// A bound event (the default) may be waited on only by the thread that made
// it and made ready only by another thread; an unbound one accepts any
// thread for both.

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypes.h"
#include "Utils/AtomicTypes.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <mutex>

namespace Utils
{
    class ThreadSyncEvent
    {
    public:
        // A wait time without limit.
        static constexpr Platform::dword Infinite = 0xFFFFFFFF;

        explicit ThreadSyncEvent(bool bindToCurrentThread = true);
        ThreadSyncEvent(const ThreadSyncEvent&) = delete;
        ThreadSyncEvent& operator=(const ThreadSyncEvent&) = delete;
        ~ThreadSyncEvent();

        // Waits up to ms milliseconds (Infinite: no limit, 0: no wait) for
        // Ready. True when the event is ready; false on time-out.
        bool Wait(Platform::dword ms);

        // Makes the event ready and wakes the waiter; never blocks.
        void Ready();
        static void Ready(const boost::shared_ptr<ThreadSyncEvent>& event);

    private:
        std::mutex m_mutex;
        std::condition_variable m_condition;
        const boost::optional<Platform::Thread::ThreadID> m_waitThreadID;
        // Set under the mutex by Ready; the waiter's condition.
        AtomicBool m_readyDone;
    };
}
