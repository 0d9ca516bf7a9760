#pragma once
// Utils::ILockable: a non-recursive lock with a held marker. lock() takes the
// mutex, then sets the marker to 1; unlock() clears the marker, then gives
// the mutex back, and refuses (fatal "m_held.Get() != 0") a lock that nobody
// holds. Lock it for a scope with Utils::LockGuard.
//
// Owned by whoever made it; a process-wide lock made by the deferred
// initialisation is never destroyed. Any thread may lock it; the thread that
// locked it unlocks it, and must not lock it again while it holds it.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Utils/AtomicTypes.h"

namespace Utils
{
    class ILockable
    {
    public:
        ILockable() = default;
        ILockable(const ILockable&) = delete;
        ILockable& operator=(const ILockable&) = delete;

        void lock()
        {
            m_mutex.lock();
            m_held.AtomicStore(1);
        }

        void unlock()
        {
            ESS_ASSERT(m_held.Get() != 0);
            m_held.AtomicStore(0);
            m_mutex.unlock();
        }

    private:
        Platform::Mutex m_mutex;
        // 1 while a thread holds the mutex, 0 when it is free.
        AtomicInt m_held;
    };
}
