/*
 * Formats a connection's counters as one line of text; the packet limit and session count are
 * printed as plain numbers, byte totals and averages through Prefixed.
 */
#include "SessTranspLayer/StlStats.h"

#include "Utils/QtHelpers.h"

#include <fmt/format.h>

namespace SessTranspLayer
{
    namespace
    {
        std::string Prefixed(long value)
        {
            return Utils::PrefixFormat(value, 1024, 1, QStringLiteral("%1%2")).toStdString();
        }
    }

    StlStats::StlStats(std::int32_t maxPacket) : maxPacketSize(maxPacket), send("", ""), recv("", "")
    {
    }

    std::string StlStats::ToStr(const Element& e)
    {
        // Decided before Average() is called, so no average is ever asked of an element without
        // samples.
        if (e.Count() == 0)
        {
            return "N/A";
        }
        return fmt::format("count {}, total {}bytes, avg {}bytes", e.Count(), Prefixed(e.Sum()),
                           Prefixed(e.Average()));
    }

    std::string StlStats::ToString() const
    {
        return fmt::format("max packet {} bytes; sessions {}; send {}; recv {}", maxPacketSize, sessions, ToStr(send),
                           ToStr(recv));
    }
}
