#include "Platform/PlatformNotifications.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"

#include <iostream>

namespace Platform
{
    namespace
    {
        using ExitNotification = Utils::Notification<ExitInformation>;

        // Created on first use and never destroyed: a fatal assert may come
        // while the process's static objects are being destroyed.
        ExitNotification& ExitHandlers()
        {
            static ExitNotification* handlers = new ExitNotification();
            return *handlers;
        }

        // An exit handler must not stop the exit: what it throws is reported
        // in one line and the exit goes on with the next handler.
        void CallExitHandler(const ExitHandleFn& fn, const ExitInformation& info)
        {
            try
            {
                fn(info);
            }
            catch (const std::exception& e)
            {
                std::cerr << "Exception in exit handler, ignored: " << e.what() << std::endl;
            }
            catch (...)
            {
                std::cerr << "Exception in exit handler, ignored" << std::endl;
            }
        }
    }

    Utils::NotificationHandle SetExitHandle(const ExitHandleFn& fn)
    {
        ESS_ASSERT(fn);
        return ExitHandlers().CreateHandle([fn](ExitInformation info) { CallExitHandler(fn, info); });
    }

    void NotifyExitHandles(const ExitInformation& info)
    {
        ExitHandlers().NotifyAll(info);
    }

    NotificationsRegistry& Notifications()
    {
        // Built once, even when several threads make the first call together.
        static NotificationsRegistry* registry = new NotificationsRegistry();
        return *registry;
    }
}
