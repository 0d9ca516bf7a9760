#pragma once
// Platform::Mutex and Platform::MutexRecursive: the system's two ordinary
// locks, thin wrappers over one standard mutex each (the thread sanitizer
// sees their ordering, which it cannot see inside the Qt library's own
// mutex). Whoever needs a lock owns one by value; any thread may lock it.
// Lock them for a scope with Utils::LockGuard, or use MutexRecursive as the
// lock of a Utils::Mutexed value.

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
        void unlock() { m_mutex.unlock(); }

    private:
        std::recursive_mutex m_mutex;
    };
}
