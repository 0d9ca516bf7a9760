#pragma once
// Utils::AliveCallback: wraps the completion functions an object hands to
// asynchronous work, so that a completion arriving after the object is gone
// does nothing. The object owns an AliveCallback member and wraps every
// completion with it (`m_alive->Make(fn)`); the wrappers call through only
// while the AliveCallback exists.
//
// Two policies:
//  - details::ThreadUnsafe: no lock. Every wrapper call, the destruction and
//    the drop of the last wrapper copy after the object is gone must happen
//    on the thread that made the AliveCallback (checked, fatal elsewhere).
//  - details::ThreadSafe: any thread. Wrapped calls and the destruction are
//    serialised by a non-recursive mutex held while the wrapped function
//    runs, so when the destructor returns no wrapped function runs and none
//    will start. A wrapped function must therefore not destroy its own
//    AliveCallback nor call another wrapper of it.

#include "Platform/PlatformMutex.h"
#include "Utils/LockGuard.h"
#include "Utils/ThreadContextChecker.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <utility>

namespace Utils
{
    namespace details
    {
        struct ThreadUnsafe
        {
            // Locks nothing: locking asserts the creating thread.
            class Mutex : boost::noncopyable
            {
            public:
                Mutex() : m_checker(true) {}
                void lock() { m_checker.Assert(); }
                void unlock() {}

            private:
                ThreadContextChecker m_checker;
            };
        };

        struct ThreadSafe
        {
            using Mutex = Platform::Mutex;
        };
    }

    template<class TPolicy>
    class AliveCallback : boost::noncopyable
    {
    public:
        // Shared by the AliveCallback and every wrapper copy.
        class Proxy : public boost::enable_shared_from_this<Proxy>, boost::noncopyable
        {
        public:
            // A function of the same signature that calls fn while the
            // AliveCallback exists; any thread, nothing checked.
            template<class... Args>
            boost::function<void(Args...)> Make(const boost::function<void(Args...)>& fn)
            {
                return Wrapper<Args...>{this->shared_from_this(), fn};
            }

            void Clear()
            {
                const LockGuard lock(m_mutex);
                m_alive = false;
            }

        private:
            template<class... Args>
            struct Wrapper
            {
                void operator()(Args... args) const
                {
                    const LockGuard lock(proxy->m_mutex);
                    if (proxy->m_alive)
                    {
                        fn(std::forward<Args>(args)...);
                    }
                }

                boost::shared_ptr<Proxy> proxy;
                boost::function<void(Args...)> fn;
            };

            bool m_alive = true;
            typename TPolicy::Mutex m_mutex;
        };

        AliveCallback() : m_proxy(boost::make_shared<Proxy>()) {}
        ~AliveCallback() { m_proxy->Clear(); }

        Proxy* operator->() const { return m_proxy.get(); }

    private:
        boost::shared_ptr<Proxy> m_proxy;
    };
}
