#pragma once
// Utils::LockGuard: a scope lock over any lock with lock() and unlock()
// (Platform::Mutex, Platform::MutexRecursive, do-nothing locks). It remembers
// how to unlock what it locked; an exception escaping that unlock ends the
// process. Lives on the stack of the thread that locked.

#include <boost/function.hpp>

namespace Utils
{
    class LockGuard
    {
    public:
        template<class TMutex>
        explicit LockGuard(TMutex& mutex)
        {
            mutex.lock();
            m_unlock = [&mutex] { mutex.unlock(); };
        }

        LockGuard(const LockGuard&) = delete;
        LockGuard& operator=(const LockGuard&) = delete;

        ~LockGuard();

    private:
        boost::function<void()> m_unlock;
    };
}
