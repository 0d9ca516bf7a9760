#pragma once
// ZevNet::AliveCallbackExt: the guard of an I/O-side object's completion
// handlers and posted calls. Each wrapper calls its function only while the
// generation current when it was made is alive; ResetCallbacks ends that
// generation (every wrapper made before does nothing afterwards) and starts
// a new one, and the destructor ends the last.
//
// The owner of the guard (an I/O side) makes, resets and destroys it on
// NetThread, and the wrappers are called there: a wrapper called on another
// thread than the one that began its generation is the thread checker's
// fatal "Current()". Wrapping happens on owner threads too (posted calls),
// so a wrapper copy may be dropped on either thread, before or after its
// generation ended: the generation is a shared flag that any thread may
// release, and the mutex orders wrapping against a reset.

#include "Utils/ThreadContextChecker.h"

#include <boost/function.hpp>

#include <atomic>
#include <memory>
#include <mutex>

namespace ZevNet
{
    class AliveCallbackExt
    {
    public:
        AliveCallbackExt() = default;
        AliveCallbackExt(const AliveCallbackExt&) = delete;
        AliveCallbackExt& operator=(const AliveCallbackExt&) = delete;
        ~AliveCallbackExt() { m_generation->alive.store(false); }

        template<class... Args>
        boost::function<void(Args...)> Wrap(const boost::function<void(Args...)>& fn)
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return [generation = m_generation, fn](Args... args) {
                generation->context.Assert();
                if (generation->alive.load())
                {
                    fn(std::forward<Args>(args)...);
                }
            };
        }

        // A posted call without arguments.
        template<class F>
        boost::function<void()> operator()(F fn)
        {
            return Wrap(boost::function<void()>(std::move(fn)));
        }

        void ResetCallbacks()
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_generation->alive.store(false);
            m_generation = std::make_shared<Generation>();
        }

    private:
        // Bound to the thread that begins it; its last copy may go anywhere.
        struct Generation
        {
            std::atomic<bool> alive{true};
            const Utils::ThreadContextChecker context{false};
        };

        std::mutex m_mutex;
        std::shared_ptr<Generation> m_generation = std::make_shared<Generation>();
    };
}
