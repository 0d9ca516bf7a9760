#pragma once
// Thread tracking: a subscriber hears of a thread's begin and end through one
// process-wide, thread-safe notification of Utils::ThreadTrackingInfo.
//
// The module raises notices at two moments only: when it is loaded (its
// static initialisation, a begin notice on the loading thread) and when it is
// unloaded (static destruction, an end notice on the unloading thread), and
// only when tracking had been enabled, by a first AddThreadTracker, before it
// was loaded. What counts is the state at load: a subscriber added later
// receives no notice, neither at once nor at unload.
//
// AddThreadTracker may be called on any thread. Notices run with the
// notification's recursive lock held; subscribing, releasing a subscription
// or notifying from inside a subscriber is fatal. The notification is never
// destroyed, so it stays usable during static destruction.

#include "Utils/Notification.h"

#include <boost/function.hpp>

namespace Utils
{
    struct ThreadTrackingInfo
    {
        bool m_begin;   // true: begin notice; false: end notice
    };

    // Enables tracking for good and subscribes fn for as long as the returned
    // handle lives. An empty fn is fatal ("fn").
    NotificationHandle AddThreadTracker(const boost::function<void(const ThreadTrackingInfo&)>& fn);

    namespace details
    {
        // The module's load and unload notices: made once at static
        // initialisation (the load) and destroyed at static destruction (the
        // unload). It takes whether tracking is enabled when it is made; only
        // then does it notify, a begin when made and an end when destroyed,
        // each on the thread that makes or destroys it.
        class ThreadTrackingModuleNotices
        {
        public:
            ThreadTrackingModuleNotices();
            ~ThreadTrackingModuleNotices();
            ThreadTrackingModuleNotices(const ThreadTrackingModuleNotices&) = delete;
            ThreadTrackingModuleNotices& operator=(const ThreadTrackingModuleNotices&) = delete;

        private:
            const bool m_enabledAtLoad;
        };
    }
}
