#pragma once
// ZevNet::AliveCallbackExt: the guard of an I/O-side object's completion
// handlers and posted calls. Each wrapper calls its function only while the
// generation current when it was made is alive; ResetCallbacks ends that
// generation (every wrapper made before does nothing afterwards) and starts
// a new one, and the destructor ends the last.
//
// The owner of the guard (an I/O side) resets and destroys it on NetThread,
// and the wrappers are called there; each I/O side checks its thread at
// every step. Wrapping happens on owner threads too (posted calls), so a
// wrapper copy may be dropped on either thread, before or after its
// generation ended: the generation is a shared flag that any thread may
// release, and the mutex orders wrapping against a reset.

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
        ~AliveCallbackExt() { m_generation->store(false); }

        template<class... Args>
        boost::function<void(Args...)> Wrap(const boost::function<void(Args...)>& fn)
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return [generation = m_generation, fn](Args... args) {
                if (generation->load())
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
            m_generation->store(false);
            m_generation = std::make_shared<std::atomic<bool>>(true);
        }

    private:
        using Generation = std::shared_ptr<std::atomic<bool>>;

        std::mutex m_mutex;
        Generation m_generation = std::make_shared<std::atomic<bool>>(true);
    };
}
