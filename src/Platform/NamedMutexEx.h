#pragma once
// Platform::NamedMutexEx: a mutex shared between processes by name, over a
// POSIX named semaphore ("/" + name). The creator (mode c_createNamedMutex)
// makes the name exist and removes it when it is destroyed; openers
// (c_openNamedMutex) use a name that a creator made. At most one holder at a
// time across all processes that use the name.
//
// The object is bound to the thread that constructs it: only that thread may
// lock, unlock and destroy it (a fatal assert otherwise), and destroying it
// while it holds the lock is fatal.

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

#include <memory>
#include <string>

namespace Platform
{
    using NamedMutexMode = int;
    constexpr NamedMutexMode c_createNamedMutex = 0;
    constexpr NamedMutexMode c_openNamedMutex = 1;

    class NamedMutexEx
    {
    public:
        // The semaphore behind the mutex. Failures of its operations are
        // written to the early debug log and reported as false.
        class IMtxLock : public Utils::IBasicInterface
        {
        public:
            // Blocks until the semaphore is taken.
            virtual bool Lock() = 0;
            virtual bool Unlock() = 0;
            // Blocks at most ms milliseconds; false when the time passed first.
            virtual bool TimedLock(dword ms) = 0;
        };

        // Creates or opens the mutex; throws ESS::Exception with "Error in
        // NamedMutexEx '<name>' <what>: <system error>" when the name is
        // refused ("/" after its first character), exists already on create
        // ("already created"), cannot be created ("can't create") or does not
        // exist on open ("can't open").
        NamedMutexEx(const std::string& name, NamedMutexMode mode);
        ~NamedMutexEx();

        NamedMutexEx(const NamedMutexEx&) = delete;
        NamedMutexEx& operator=(const NamedMutexEx&) = delete;

        // Take the lock; only a successful wait makes this object the holder.
        // Locking twice is fatal.
        bool lock();
        // Like lock(), giving up after ms milliseconds.
        bool try_lock_for(dword ms);
        // Release the lock; fatal when this object does not hold it.
        bool unlock();

        bool IsLockedByMe() const { return m_isLockedByMe; }

    private:
        std::unique_ptr<IMtxLock> CreateNamedMutex(const std::string& name, NamedMutexMode mode);

        std::unique_ptr<IMtxLock> m_impl;
        std::string m_name;
        Utils::ThreadContextChecker m_checker;
        bool m_isLockedByMe;
    };
}
