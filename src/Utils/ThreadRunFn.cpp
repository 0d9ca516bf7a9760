/*
 * Runs a function on a thread of its own and builds a time-limit watcher on top of that. The
 * owner's constructor starts the thread and blocks on a start event; its destructor joins.
 * RunWithTimeout keeps the function on the calling thread while the watcher waits on a second
 * event, made ready as soon as the function is left.
 */
#include "Utils/ThreadRunFn.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadSyncEvent.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace Utils
{
    namespace
    {
        // Owns the thread: made by its creator, which it blocks until the
        // thread runs; its destruction joins the thread.
        class ThreadRunFn : public IVirtualDestroy, Platform::Thread
        {
        public:
            ThreadRunFn(const boost::function<void()>& fn, const std::string& name,
                        const boost::function<void()>& onExit)
                : Platform::Thread(name.empty() ? std::string("ThreadRunFn") : name), m_fn(fn), m_onExit(onExit),
                  m_started(boost::make_shared<ThreadSyncEvent>())
            {
                ESS_ASSERT(fn);
                // Started last, when the members that run() reads are all set.
                start(InheritPriority);
                m_started->Wait(ThreadSyncEvent::Infinite);
            }

            // Joins here, while the members that run() uses still exist.
            ~ThreadRunFn() override { wait(); }

        private:
            void run() override
            {
                const FuncRAII exitGuard([this] {
                    if (m_onExit)
                    {
                        m_onExit();
                    }
                });
                // Releases the creator before m_fn starts, so the function may still be running
                // long after the constructor has returned.
                ThreadSyncEvent::Ready(m_started);
                m_fn();
            }

            const boost::function<void()> m_fn;
            const boost::function<void()> m_onExit;
            const boost::shared_ptr<ThreadSyncEvent> m_started;
        };
    }

    std::unique_ptr<IVirtualDestroy> CreateThreadRunFn(const boost::function<void()>& fn, const std::string& name,
                                                       const boost::function<void()>& onExit)
    {
        return std::make_unique<ThreadRunFn>(fn, name, onExit);
    }

    void RunWithTimeout(const boost::function<void()>& fn, int timeoutMs, const boost::function<void()>& onError)
    {
        ESS_ASSERT(fn);
        // Made ready when fn has returned; the watcher waits for it up to the
        // time-out (a time-out of 0 or below: one look without waiting).
        const auto returned = boost::make_shared<ThreadSyncEvent>(false);
        // The event is unbound because the calling thread both makes it and makes it ready, which
        // a bound one forbids.
        auto watcher = CreateThreadRunFn(
            [returned, timeoutMs, onError] {
                // Without the clamp, -1 would convert to 0xFFFFFFFF, which is Infinite, and the
                // watcher would never time out.
                if (returned->Wait(static_cast<Platform::dword>(std::max(timeoutMs, 0))))
                {
                    return;
                }
                ESS_ASSERT(onError);
                onError();
            },
            "RunWithTimeout");
        {
            // Fires on a throw too; otherwise the watcher would sit out its whole limit and then
            // report an error for a function that had already ended.
            const FuncRAII release([&returned] { ThreadSyncEvent::Ready(returned); });
            fn();
        }
        watcher.reset();
    }
}
