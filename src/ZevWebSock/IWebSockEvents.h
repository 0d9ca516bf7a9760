#pragma once
// ZevWebSock::IWebSockEvents: what a WebSocket connection reports to its
// owner, always on the owner's message thread, in the order the I/O thread
// produced it, and never before the connection's constructor has returned.
// WsOnSendRoom tells an owner that waits for room (WebSocket::HasSendRoom)
// that it may send again; an owner that does not wait may ignore it.

#include "Utils/IBasicInterface.h"
#include "ZevWebSock/WsData.h"
#include "ZevWebSock/WsError.h"

namespace ZevWebSock
{
    class WebSocket;

    class IWebSockEvents : public Utils::IBasicInterface
    {
    public:
        virtual void WsOnConnected(WebSocket& socket) = 0;
        virtual void WsOnData(WebSocket& socket, const WsData& data) = 0;
        virtual void WsOnError(WebSocket& socket, const WsError& error) = 0;
        virtual void WsOnSendRoom(WebSocket& /*socket*/) {}
    };
}
