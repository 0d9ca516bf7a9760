/*
 * Runs a thread that waits on an event for at most the given time. The destructor signals the
 * event, which ends the wait quietly; otherwise the thread calls the time-out function and halts.
 */
#include "Utils/RaiiWatchdog.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadRunFn.h"
#include "Utils/ThreadSyncEvent.h"

#include <boost/make_shared.hpp>

namespace Utils
{
    RaiiWatchdog::RaiiWatchdog(int timeoutMs, const boost::function<void()>& onTimeoutFn)
        : m_event(boost::make_shared<ThreadSyncEvent>(false))
    {
        // The lambda captures this local copy instead of the member, so the thread shares
        // ownership of the event and never reaches through the watchdog object.
        const boost::shared_ptr<ThreadSyncEvent> event = m_event;
        m_thread = CreateThreadRunFn(
            [event, timeoutMs, onTimeoutFn] {
                if (event->Wait(static_cast<Platform::dword>(timeoutMs)))
                {
                    return;
                }
                if (!onTimeoutFn)
                {
                    ESS_HALT(L"onTimeoutFn && \"Timeout in RaiiWatchdog\"");
                }
                onTimeoutFn();
                ESS_HALT(L"RaiiWatchdog failed!");
            },
            "RaiiWatchdog");
    }

    RaiiWatchdog::~RaiiWatchdog()
    {
        // Signalled before the thread object is released, so that the event ends the wait, not the
        // time-out.
        ThreadSyncEvent::Ready(m_event);
        m_thread.reset();
    }
}
