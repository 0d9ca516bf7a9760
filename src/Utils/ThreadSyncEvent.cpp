/*
 * Combines a mutex, a condition variable and a flag into an event that stays ready once set. Wait
 * and Ready check the calling thread against the recorded waiter, if there is one, and the
 * destructor insists that Ready has happened.
 */
#include "Utils/ThreadSyncEvent.h"

#include "ESS/ErrorsSubsystem.h"

#include <chrono>

namespace Utils
{
    namespace
    {
        boost::optional<Platform::Thread::ThreadID> WaiterOf(bool bindToCurrentThread)
        {
            return boost::make_optional(bindToCurrentThread, Platform::Thread::GetCurrentThreadID());
        }
    }

    ThreadSyncEvent::ThreadSyncEvent(bool bindToCurrentThread)
        : m_waitThreadID(WaiterOf(bindToCurrentThread)), m_readyDone(false)
    {
    }

    ThreadSyncEvent::~ThreadSyncEvent()
    {
        ESS_ASSERT(m_readyDone.Get());
    }

    bool ThreadSyncEvent::Wait(Platform::dword ms)
    {
        if (m_waitThreadID)
        {
            ESS_ASSERT(Platform::Thread::GetCurrentThreadID() == m_waitThreadID.get());
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto ready = [this] { return m_readyDone.Get(); };
        if (ms == Infinite)
        {
            m_condition.wait(lock, ready);
            return true;
        }
        // The predicate is tested before any waiting, so a limit of 0 just reports the present
        // state, and a spurious wake-up goes back to waiting.
        return m_condition.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }

    void ThreadSyncEvent::Ready()
    {
        if (m_waitThreadID)
        {
            ESS_ASSERT(Platform::Thread::GetCurrentThreadID() != m_waitThreadID.get());
        }
        // The mutex keeps the flag from changing between a waiter's test and its sleep, where the
        // wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readyDone.Set(true);
        m_condition.notify_one();
    }

    void ThreadSyncEvent::Ready(const boost::shared_ptr<ThreadSyncEvent>& event)
    {
        // The woken waiter may destroy whatever holds the caller's pointer, so a copy is taken
        // first.
        const boost::shared_ptr<ThreadSyncEvent> keep = event;
        keep->Ready();
    }
}
