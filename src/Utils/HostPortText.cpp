/*
 * Strips the port as plain text, then lets Boost.Asio judge the remaining host.
 */
#include "Utils/HostPortText.h"

#include <boost/asio/ip/address.hpp>

namespace UtilsQt
{
    std::string CutPort(const std::string& address)
    {
        // Without a colon rfind gives npos, so substr keeps everything.
        return address.substr(0, address.rfind(':'));
    }

    bool IsIPv4(const std::string& address)
    {
        boost::system::error_code error;
        // The error_code overload reports host names through error instead of throwing.
        const boost::asio::ip::address parsed = boost::asio::ip::make_address(CutPort(address), error);
        return !error && parsed.is_v4();
    }
}
