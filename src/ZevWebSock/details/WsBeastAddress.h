#pragma once
// The local and remote addresses of a WebSocket stream and the local address
// of a listening acceptor, as ZevNet::HostAddr. A failed lookup is a WsError
// from its error code with the context "local_endpoint failed" or
// "remote_endpoint failed"; an address that comes out empty is
// CannotGetAddressError "Cannot get local address from endpoint" (or
// remote). Called on the thread that runs the socket's I/O ("AsioIo").

#include "Utils/Result.h"
#include "ZevNet/HostAddr.h"
#include "ZevWebSock/WsError.h"
#include "ZevWebSock/details/WsTcpLayer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace ZevWebSock
{
    namespace details
    {
        // A connection's stream: WebSocket over TCP, whose end of the peer's
        // stream can be held back (WsTcpLayer).
        using WsStream = boost::beast::websocket::stream<WsTcpLayer>;
        using AddressResult = Utils::ResultTx<ZevNet::HostAddr, WsError, false>;

        // Sends each write at once (TCP_NODELAY): without it a message of
        // several frames waits for the peer's delayed acknowledgement
        // (about 40 ms) after its first frame. Failures are ignored: the
        // connection only stays slower.
        void SetNoDelay(WsStream& stream);

        AddressResult LocalHostInf(WsStream& stream);
        AddressResult LocalHostInf(boost::asio::ip::tcp::acceptor& acceptor);
        AddressResult RemoteHostInf(WsStream& stream);
    }
}
