#pragma once
// ZevWebSock::details::DetailStats: the process-wide counters and traffic of
// all WebSockets: servers started, client and accepted connections created
// (these only grow), the sizes of the messages sent and received per kind,
// and the number of connection I/O sides alive now. One instance, behind its
// own recursive lock (DetStatsInstance()); the I/O sides update it on
// "AsioIo", the summary reads it from any thread.

#include "Utils/Mutexed.h"
#include "Utils/StatisticElement.h"

#include <cstdint>
#include <string>

namespace ZevWebSock
{
    namespace details
    {
        struct DetailStats
        {
            // "Srv: n; RegularWs: n; IncomingWs: n" and one line per element
            // ("SendText:  count .., total .., avg .., min .., max .." or
            // "SendText: n/a").
            std::string ToString() const;
            // No traffic at all.
            bool IsEmpty() const;

            std::int64_t m_srv = 0;
            std::int64_t m_regularWs = 0;
            std::int64_t m_incomingWs = 0;
            Utils::StatisticElementInt m_sendText{"", ""};
            Utils::StatisticElementInt m_sendBin{"", ""};
            Utils::StatisticElementInt m_recvText{"", ""};
            Utils::StatisticElementInt m_recvBin{"", ""};
            std::int32_t m_sockets = 0;
        };

        Utils::Mutexed<DetailStats>& DetStatsInstance();
    }
}
