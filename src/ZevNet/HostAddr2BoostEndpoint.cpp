/*
 * Turns literal addresses into TCP or UDP endpoints through one shared template, as both endpoint
 * types are built from an address and a port.
 */
#include "ZevNet/HostAddr2BoostEndpoint.h"

#include "ESS/ErrorsSubsystem.h"

#include <cstdint>

namespace ZevNet
{
    namespace
    {
        template<class TEndpoint>
        bool TryConvert(const HostAddr& addr, TEndpoint& out)
        {
            ESS_ASSERT(!addr.IsEmpty());
            if (!addr.Service().empty())
            {
                // A service name needs the resolver, even when the host is a literal.
                return false;
            }
            boost::system::error_code ec;
            const boost::asio::ip::address address = boost::asio::ip::make_address(addr.Host(), ec);
            if (ec)
            {
                return false;
            }
            // Without a service the constructors admit only ports 0 to 65535, so the cast loses
            // nothing here.
            out = TEndpoint(address, static_cast<std::uint16_t>(addr.Port()));
            return true;
        }
    }

    bool TryConvertTcpEndPoint(const HostAddr& addr, boost::asio::ip::tcp::endpoint& out)
    {
        return TryConvert(addr, out);
    }

    bool TryConvertUdpEndPoint(const HostAddr& addr, boost::asio::ip::udp::endpoint& out)
    {
        return TryConvert(addr, out);
    }
}
