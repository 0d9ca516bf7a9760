/*
 * Cuts the text at its first semicolon and the rest at its last colon, and checks the port's
 * characters before converting them, so that the conversion cannot throw.
 */
#include "AppUtils/LogUdpTarget.h"

#include <algorithm>
#include <cctype>

namespace AppUtils
{
    boost::optional<LogUdpTarget> ParseLogUdpTarget(const std::string& text)
    {
        const std::size_t semicolon = text.find(';');
        const std::string address = text.substr(0, semicolon);
        // Only the exact text "off" disables the output: "h:1;OFF" and "h:1;" both stay enabled.
        const bool enabled = semicolon == std::string::npos || text.substr(semicolon + 1) != "off";

        const std::size_t colon = address.rfind(':');
        if (colon == std::string::npos || colon == 0) return boost::none;

        const std::string port = address.substr(colon + 1);
        // Five digits at most keep std::stoul in range: 99999 still converts and is then refused
        // by the comparison with 65535.
        const bool digits = !port.empty() && port.size() <= 5 &&
                            std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
        if (!digits || std::stoul(port) > 65535) return boost::none;

        return LogUdpTarget{address.substr(0, colon), std::uint16_t(std::stoul(port)), enabled};
    }
}
