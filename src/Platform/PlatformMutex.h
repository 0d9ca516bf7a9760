#pragma once
// Platform::Mutex and Platform::MutexRecursive: the system's two ordinary
// locks. Whoever needs a lock owns one by value; any thread may lock it, and
// the thread that locked it unlocks it. Lock them for a scope with
// Utils::LockGuard, or use MutexRecursive as the lock of a Utils::Mutexed
// value.
//
// They are built on the standard library's pthread locks rather than on
// QMutex: the behaviour is the same, and the thread sanitizer sees their
// ordering (QMutex locks inside the uninstrumented Qt library, which makes
// every value it guards look raced).

#include <mutex>

namespace Platform
{
    // Non-recursive: a thread must not lock it again while it holds it.
    class Mutex
    {
    public:
        Mutex() = default;
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;

        void lock() { m_mutex.lock(); }
        bool try_lock() { return m_mutex.try_lock(); }
        void unlock() { m_mutex.unlock(); }

    private:
        std::mutex m_mutex;
    };

    // Recursive: the owning thread may lock it again; another thread gets it
    // only after as many unlocks as there were locks.
    class MutexRecursive
    {
    public:
        MutexRecursive() = default;
        MutexRecursive(const MutexRecursive&) = delete;
        MutexRecursive& operator=(const MutexRecursive&) = delete;

        void lock() { m_mutex.lock(); }
        bool try_lock() { return m_mutex.try_lock(); }
        void unlock() { m_mutex.unlock(); }

    private:
        std::recursive_mutex m_mutex;
    };
}
