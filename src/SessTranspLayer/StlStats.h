#pragma once
// SessTranspLayer::StlStats: what one session connection has carried: its
// packet size, the sessions begun and the sizes of the packets it serialised
// ("send") and of the buffers its transport delivered ("recv"). A plain value
// copied out of the connection.

#include "Utils/StatisticElement.h"

#include <cstdint>
#include <string>

namespace SessTranspLayer
{
    struct StlStats
    {
        using Element = Utils::StatisticElement<int, long, unsigned int>;

        explicit StlStats(std::int32_t maxPacket = 0);

        // "max packet {} bytes; sessions {}; send {}; recv {}"
        std::string ToString() const;

        // "count {}, total {}bytes, avg {}bytes", or "N/A" without samples.
        static std::string ToStr(const Element& e);

        std::int32_t maxPacketSize;
        std::int32_t sessions = 0;
        Element send;
        Element recv;
    };
}
