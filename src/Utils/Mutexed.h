#pragma once
// Utils::Mutexed: a value that can only be reached while its own lock is held.
// Copies of a Mutexed share one value and one lock (the body), which goes with
// the last copy. Any thread may make copies and take the accessor (Ptr); a Ptr
// is released on the thread that made it, and some Mutexed sharing the body
// must outlive it. The default lock is recursive, so one thread may hold
// several Ptr to one value at once.
//
// Also here: the process-wide global mutex (recursive), and, for users of
// this header, the rest of the locking vocabulary (LockGuard, AtomicInt,
// AtomicBool).

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Utils/AtomicTypes.h"
#include "Utils/LockGuard.h"

#include <memory>
#include <utility>

namespace Utils
{
    template<class T, class TMutex = Platform::MutexRecursive>
    class Mutexed
    {
        struct Body
        {
            Body() : value() {}
            explicit Body(T&& v) : value(std::move(v)) {}

            // Destroyed after the value.
            TMutex mutex;
            T value;
        };

    public:
        // Holds the body's lock from construction to destruction. A moved-from
        // Ptr holds nothing.
        class Ptr
        {
        public:
            Ptr(Ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
            Ptr(const Ptr&) = delete;
            Ptr& operator=(const Ptr&) = delete;
            Ptr& operator=(Ptr&&) = delete;

            ~Ptr()
            {
                if (m_p != 0)
                {
                    m_p->mutex.unlock();
                }
            }

            T* operator->() const
            {
                ESS_ASSERT(m_p != 0);
                return &m_p->value;
            }

            T& operator*() const
            {
                ESS_ASSERT(m_p != 0);
                return m_p->value;
            }

        private:
            friend class Mutexed;

            explicit Ptr(Body* p) : m_p(p)
            {
                ESS_ASSERT(m_p != 0);
                m_p->mutex.lock();
            }

            Body* m_p;
        };

        Mutexed() : m_body(std::make_shared<Body>()) {}
        explicit Mutexed(T&& value) : m_body(std::make_shared<Body>(std::move(value))) {}

        Ptr LockPtr() const { return Ptr(m_body.get()); }

    private:
        std::shared_ptr<Body> m_body;
    };

    // The process-wide recursive mutex; every lock is matched by an unlock on
    // the same thread.
    void GlobalMutextLock();
    void GlobalMutextUnlock();
}
