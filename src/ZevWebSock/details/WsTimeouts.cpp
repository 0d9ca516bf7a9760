/*
 * Keeps one process-wide set of time limits behind a mutex; both functions copy the whole struct
 * under the lock, so a reader never gets a mix of two settings.
 */
#include "ZevWebSock/details/WsTimeouts.h"

#include <mutex>

namespace ZevWebSock
{
    namespace details
    {
        namespace
        {
            std::mutex g_mutex;
            WsTimeouts g_timeouts;
        }

        WsTimeouts GetWsTimeouts()
        {
            const std::lock_guard<std::mutex> lock(g_mutex);
            return g_timeouts;
        }

        void SetWsTimeouts(const WsTimeouts& timeouts)
        {
            const std::lock_guard<std::mutex> lock(g_mutex);
            g_timeouts = timeouts;
        }
    }
}
