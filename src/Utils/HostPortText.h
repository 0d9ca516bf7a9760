#pragma once
// UtilsQt::CutPort and UtilsQt::IsIPv4: "host:port" texts. Pure functions;
// any thread.

#include <string>

namespace UtilsQt
{
    // The text before the last ':'; the whole text when there is none.
    std::string CutPort(const std::string& address);

    // True when CutPort(address) is an IPv4 address ("10.0.0.1:443");
    // host names and IPv6 addresses give false.
    bool IsIPv4(const std::string& address);
}
