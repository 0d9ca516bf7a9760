/*
 * Formats the traffic statistics and holds the one process-wide instance behind its lock. ToString
 * builds a line of connection counts, then one line per message kind through ElementLine.
 */
#include "ZevWebSock/details/DetailStats.h"

#include "Utils/QtHelpers.h"

#include <fmt/format.h>

namespace ZevWebSock
{
    namespace details
    {
        namespace
        {
            std::string ElementLine(const char* label, const Utils::StatisticElementInt& e)
            {
                const std::string start = fmt::format("{}: ", label);
                // Without samples there is no meaningful average, minimum or maximum, so the line
                // ends here.
                if (e.Count() == 0)
                {
                    return start + "n/a";
                }
                const std::string total = Utils::PrefixFormat(e.Sum(), 1024, 1, "%1%2").toStdString();
                return fmt::format("{} count {}, total {}, avg {}, min {}, max {}", start, e.Count(), total,
                                   e.Average(), e.Min(), e.Max());
            }
        }

        std::string DetailStats::ToString() const
        {
            return fmt::format("Srv: {}; RegularWs: {}; IncomingWs: {}\n{}\n{}\n{}\n{}", m_srv, m_regularWs,
                               m_incomingWs, ElementLine("SendText", m_sendText), ElementLine("SendBin", m_sendBin),
                               ElementLine("RecvText", m_recvText), ElementLine("RecvBin", m_recvBin));
        }

        bool DetailStats::IsEmpty() const
        {
            // Only messages count: servers started or connections made without traffic still leave
            // this true.
            return m_sendText.Count() == 0 && m_sendBin.Count() == 0 && m_recvText.Count() == 0 &&
                   m_recvBin.Count() == 0;
        }

        Utils::Mutexed<DetailStats>& DetStatsInstance()
        {
            // Built on the first call; C++ makes that initialisation thread-safe, and later
            // callers get the same object.
            static Utils::Mutexed<DetailStats> g_stats;
            return g_stats;
        }
    }
}
