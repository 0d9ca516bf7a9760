#pragma once
// The time limits of the WebSocket code: the opening handshake (30 s, both
// sides), the server side's idle time (300 s, with keep-alive pings) and the
// client's TCP connect deadline over all attempts (30 s). Tests shorten them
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
        };

        WsTimeouts GetWsTimeouts();
        void SetWsTimeouts(const WsTimeouts& timeouts);
    }
}
