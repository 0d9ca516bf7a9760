#pragma once
// Conversion of a ZevNet::HostAddr into an endpoint of the network library,
// without name resolution: only an address without service whose host is a
// literal IPv4 or IPv6 address (an IPv6 scope included) converts; the port
// is taken as its low 16 bits. A false result leaves `out` untouched; the
// sockets then resolve the address instead. An empty address is fatal
// "!addr.IsEmpty()". Stateless; any thread.

#include "ZevNet/HostAddr.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace ZevNet
{
    bool TryConvertTcpEndPoint(const HostAddr& addr, boost::asio::ip::tcp::endpoint& out);
    bool TryConvertUdpEndPoint(const HostAddr& addr, boost::asio::ip::udp::endpoint& out);
}
