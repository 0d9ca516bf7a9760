#pragma once
// Utils::RaiiWatchdog: ends the process when it is not destroyed within its
// time-out. A watchdog thread ("RaiiWatchdog") waits for the destruction;
// on a time-out it runs onTimeoutFn there and then fails fatally with
// "RaiiWatchdog failed!". Owned by the scope or object it watches.

#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>

namespace Utils
{
    class ThreadSyncEvent;

    class RaiiWatchdog : public IVirtualDestroy, boost::noncopyable
    {
    public:
        // timeoutMs is taken as unsigned: -1 means no limit. An empty
        // onTimeoutFn is fatal only when the time-out passes.
        RaiiWatchdog(int timeoutMs, const boost::function<void()>& onTimeoutFn);
        ~RaiiWatchdog() override;

    private:
        // Unbound: the watchdog thread waits on it, the owner readies it.
        boost::shared_ptr<ThreadSyncEvent> m_event;
        std::unique_ptr<IVirtualDestroy> m_thread;
    };
}
