#pragma once
// Platform::Notifications(): the process-wide registry of named notification
// subscriptions of the platform layer, created on the first call and never
// destroyed. Any thread; hold Mutex() while using Items().
//
// The exit-handler list (Platform::SetExitHandle) lives in the source file of
// this header; its declarations are in Platform/PlatformExit.h.

#include "Platform/PlatformMutex.h"
#include "Utils/Notification.h"

#include <boost/noncopyable.hpp>

#include <map>
#include <string>

namespace Platform
{
    class NotificationsRegistry : boost::noncopyable
    {
    public:
        MutexRecursive& Mutex() { return m_mutex; }
        std::map<std::string, Utils::NotificationHandle>& Items() { return m_items; }

    private:
        MutexRecursive m_mutex;
        std::map<std::string, Utils::NotificationHandle> m_items;
    };

    NotificationsRegistry& Notifications();
}
