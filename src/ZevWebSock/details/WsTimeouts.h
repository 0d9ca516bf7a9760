#pragma once
// The time limits of the WebSocket code: the opening handshake (30 s, both
// sides), the server side's idle time (300 s, with keep-alive pings), the
// client's TCP connect deadline over all attempts (30 s) and the close of a
// connection its owner destroys (1 s, see m_close). Tests shorten them
// with SetWsTimeouts; a change applies to connections made afterwards. Any
// thread.

#include <chrono>

namespace ZevWebSock
{
    namespace details
    {
        struct WsTimeouts
        {
            std::chrono::nanoseconds m_handshake = std::chrono::seconds(30);
            std::chrono::nanoseconds m_serverIdle = std::chrono::seconds(300);
            std::chrono::nanoseconds m_connect = std::chrono::seconds(30);
            // From the owner's destruction of an open connection to the
            // socket's end: the messages it was given are written first,
            // whichever way the peer behaves. The owner's thread waits for it
            // (inside the plug-in the host waits for that thread), so it is
            // short; a peer that reads takes what an owner queues within its
            // room (WebSockLimits::sendRoom) over loopback in a small part
            // of it.
            std::chrono::nanoseconds m_close = std::chrono::seconds(1);
        };

        WsTimeouts GetWsTimeouts();
        void SetWsTimeouts(const WsTimeouts& timeouts);
    }
}
