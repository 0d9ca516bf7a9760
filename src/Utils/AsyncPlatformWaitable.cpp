/*
 * Runs one wait on a dedicated thread and reports its end through a posted callback. The
 * constructor starts Run, which waits once without limit or in slices of the poll interval,
 * depending on whether the waitable can be broken; the destructor picks the matching way to end
 * it. The two threads coordinate through two atomic flags.
 */
#include "Utils/AsyncPlatformWaitable.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadRunFn.h"

#include <boost/noncopyable.hpp>

#include <atomic>

namespace Utils
{
    namespace
    {
        class Waiter : public IVirtualDestroy, boost::noncopyable
        {
        public:
            Waiter(std::unique_ptr<Platform::IBreakingWaitable> waitable, const AsyncWaitableSetup& setup)
                : m_waitable(std::move(waitable)), m_callback(setup.callback),
                  m_noBreakOnDestroy(setup.noBreakOnDestroy), m_pollIntervalMs(setup.pollIntervalMs)
            {
                ESS_ASSERT(m_waitable);
                // Started in the body, not in the initialiser list, because Run reads both flags
                // and they are declared, thus initialised, after m_thread.
                m_thread = CreateThreadRunFn([this] { Run(); },
                                             setup.threadName.empty() ? std::string("AsyncWaitable") : setup.threadName);
                ESS_ASSERT(m_thread);
            }

            // On the owner's thread: no callback from here on.
            ~Waiter() override
            {
                // Set before the wait is broken or stopped, so that Run, once woken, finds the
                // flag and skips the callback.
                m_cancelled = true;
                if (!m_noBreakOnDestroy)
                {
                    if (m_waitable->BreakIsSupported())
                    {
                        m_waitable->Break();
                    }
                    else
                    {
                        // The poll loop ends within one poll interval.
                        m_stop = true;
                    }
                }
                // Ends the thread while the members that Run uses still exist; left to member
                // destruction, the flags would go before m_thread.
                m_thread.reset();
            }

        private:
            void Run()
            {
                if (m_waitable->BreakIsSupported())
                {
                    m_waitable->Wait(Platform::Interval::Infinite());
                }
                else
                {
                    const Platform::Interval poll(static_cast<Platform::dword>(m_pollIntervalMs));
                    // With a 100 ms interval, a stop set 30 ms into a slice is seen about 70 ms
                    // later, unless the event comes first.
                    while (!m_stop && !m_waitable->Wait(poll))
                    {
                    }
                }
                if (!m_cancelled)
                {
                    m_callback.AsyncCall();
                }
            }

            const std::unique_ptr<Platform::IBreakingWaitable> m_waitable;
            const CtRefImpl::CrossThreadRef<boost::function<void()>> m_callback;
            const bool m_noBreakOnDestroy;
            const int m_pollIntervalMs;
            std::unique_ptr<IVirtualDestroy> m_thread;
            std::atomic<bool> m_stop{false};
            std::atomic<bool> m_cancelled{false};
        };
    }

    std::unique_ptr<IVirtualDestroy> AsyncWaitable(std::unique_ptr<Platform::IBreakingWaitable> waitable,
                                                   const AsyncWaitableSetup& setup)
    {
        return std::make_unique<Waiter>(std::move(waitable), setup);
    }
}
