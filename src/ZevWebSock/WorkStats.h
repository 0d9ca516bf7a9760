#pragma once
// The end-of-process summary of the WebSocket code.
//
//  - ZevWebSock::FinalizeThreadApi: a snapshot of the process-wide WebSocket
//    statistics; with log set, it also writes "dtor: ..." on the log child
//    "Api". It stops and releases nothing ("AsioIo" ends with its last
//    reference). Any thread.
//  - ZevWebSock::WorkStats: that snapshot; "(bad)" when it was not filled,
//    else "OK" or "leaked sockets <n>", and with details the statistics.

#include "ZevWebSock/details/DetailStats.h"

#include <cstdint>
#include <string>

namespace ZevWebSock
{
    struct WorkStats
    {
        std::string ToString(bool details) const;

        std::int32_t m_sockets = 0;
        bool m_filled = false;
        details::DetailStats m_stats;
    };

    WorkStats FinalizeThreadApi(bool log);
}
