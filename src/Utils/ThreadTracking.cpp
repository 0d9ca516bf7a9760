/*
 * Passes the module's load and unload to subscribers through one shared notification. The static
 * g_tracker samples the enabled flag when it is made and remembers it; AddThreadTracker sets that
 * flag and then subscribes.
 */
#include "Utils/ThreadTracking.h"

#include <atomic>

namespace
{
    using TrackingNotification =
        Utils::Notification<Utils::ThreadTrackingInfo, Utils::details::NotificationStrategyThreadSafe>;

    // Made on first use (a guarded one-time initialisation) and never
    // destroyed: the unload notice runs during static destruction.
    TrackingNotification& GetState()
    {
        static TrackingNotification* const g_p = new TrackingNotification();
        return *g_p;
    }

    // Set by every AddThreadTracker, never cleared.
    std::atomic<bool> g_enabled{false};

    const Utils::details::ThreadTrackingModuleNotices g_tracker;
}

namespace Utils
{
    NotificationHandle AddThreadTracker(const boost::function<void(const ThreadTrackingInfo&)>& fn)
    {
        g_enabled.store(true);
        // An empty fn is passed on as an empty subscriber, since wrapping it in the lambda would
        // hide the emptiness until the first notice.
        TrackingNotification::Fn subscriber;
        if (fn) subscriber = [fn](ThreadTrackingInfo info) { fn(info); };
        return GetState().CreateHandle(subscriber);
    }

    namespace details
    {
        ThreadTrackingModuleNotices::ThreadTrackingModuleNotices() : m_enabledAtLoad(g_enabled.load())
        {
            if (m_enabledAtLoad) GetState().NotifyAll(ThreadTrackingInfo{true});
        }

        ThreadTrackingModuleNotices::~ThreadTrackingModuleNotices()
        {
            // Tests the remembered flag, not g_enabled, so that an end notice goes out only if a
            // begin notice did.
            if (m_enabledAtLoad) GetState().NotifyAll(ThreadTrackingInfo{false});
        }
    }
}
