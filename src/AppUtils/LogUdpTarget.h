#pragma once
// AppUtils::LogUdpTarget: the receiver of UDP log datagrams as the option
// LogToUdp gives it: "host:port", optionally followed by ";" and "off" (the
// output is made but sends nothing). The address splits at its last ":", so
// "::1:5140" is host "::1", port 5140.
//
// A pure function; any thread.

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace AppUtils
{
    struct LogUdpTarget
    {
        std::string host;
        std::uint16_t port = 0;
        bool enabled = true;
    };

    // None for a text that names no receiver: no ":", an empty host, or a
    // port that is not a decimal number from 0 to 65535.
    boost::optional<LogUdpTarget> ParseLogUdpTarget(const std::string& text);
}
