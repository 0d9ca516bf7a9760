#pragma once
// ZevWebSock::WebSockHandle: an accepted TCP connection that waits for its
// owner to adopt it as a server-side ZevWebSock::WebSocket. It exists only
// during the owner's WsOnNewConnection; its getter is called once, on
// "AsioIo", and yields the socket, or nothing once the server is gone.

#include "ESS/ErrorsSubsystem.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>

namespace ZevWebSock
{
    class WebSockHandle
    {
    public:
        using SocketGetter = boost::function<boost::optional<boost::asio::ip::tcp::socket>()>;

        // Fatal "m_fn" for an empty getter.
        explicit WebSockHandle(const SocketGetter& fn) : m_fn(fn) { ESS_ASSERT(m_fn); }

        const SocketGetter& Getter() const { return m_fn; }

    private:
        SocketGetter m_fn;
    };
}
