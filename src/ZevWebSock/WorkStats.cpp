/*
 * Takes a snapshot of the shared counters and turns it into a log entry or a text.
 * FinalizeThreadApi copies the counters, logs them if asked and marks the result as filled;
 * ToString gives "(bad)" for one that was never filled.
 */
#include "ZevWebSock/WorkStats.h"

#include "ZevWebSock/details/WebSockLog.h"

#include <fmt/format.h>

namespace ZevWebSock
{
    namespace
    {
        void LogSummary(const WorkStats& stats)
        {
            static const ZevLogV2::Tag g_stats(ZevLogV2::KnownLogLevel::Warning, "Stats");
            details::WebSockLog log("Api", false);
            // Without sockets left, empty statistics give a plain info line and others go out
            // under the "Stats" warning tag; remaining sockets give a warning with the full
            // figures.
            if (stats.m_sockets <= 0)
            {
                if (stats.m_stats.IsEmpty())
                {
                    log(*ZevLogV2::g_info, "dtor: {}", "exit success");
                }
                else
                {
                    log(g_stats, "dtor: {}", "exit success; stats " + stats.m_stats.ToString());
                }
                return;
            }
            log(*ZevLogV2::g_warning, "dtor: {}",
                fmt::format("m_sockets isn't empty '{}'; stats {}", stats.m_sockets, stats.m_stats.ToString()));
        }
    }

    std::string WorkStats::ToString(bool details) const
    {
        if (!m_filled)
        {
            return "(bad)";
        }
        std::string text = m_sockets != 0 ? fmt::format("leaked sockets {}", m_sockets) : std::string("OK");
        if (details)
        {
            text += "\n" + m_stats.ToString();
        }
        return text;
    }

    WorkStats FinalizeThreadApi(bool log)
    {
        WorkStats stats;
        // The locked pointer is a temporary, so it lasts only for this copy and the logging below
        // works on the snapshot.
        stats.m_stats = *details::DetStatsInstance().LockPtr();
        stats.m_sockets = stats.m_stats.m_sockets;
        if (log)
        {
            LogSummary(stats);
        }
        stats.m_filled = true;
        return stats;
    }
}
