#pragma once
// WsTest::ShortTimeout: shortens one time limit of the WebSocket code
// (details::WsTimeouts) while it lives, for connections made meanwhile, and
// puts the saved limits back at its end. One test thread.

#include "ZevWebSock/details/WsTimeouts.h"

#include <chrono>

namespace WsTest
{
    class ShortTimeout
    {
    public:
        using Limit = std::chrono::nanoseconds ZevWebSock::details::WsTimeouts::*;

        ShortTimeout(Limit limit, std::chrono::milliseconds value) : m_saved(ZevWebSock::details::GetWsTimeouts())
        {
            ZevWebSock::details::WsTimeouts t = m_saved;
            t.*limit = value;
            ZevWebSock::details::SetWsTimeouts(t);
        }
        ~ShortTimeout() { ZevWebSock::details::SetWsTimeouts(m_saved); }

        ShortTimeout(const ShortTimeout&) = delete;
        ShortTimeout& operator=(const ShortTimeout&) = delete;

    private:
        const ZevWebSock::details::WsTimeouts m_saved;
    };
}
