#pragma once
// ZevWebSock::IWebSockSrvEvents: what a WebSocket server reports to its
// owner, always on the owner's message thread and never before the server's
// constructor has returned: WsOnStartListen once with the bound address,
// then WsOnNewConnection per accepted connection (adopt it inside the call);
// or WsOnServerError once when the server could not be created.

#include "Utils/IBasicInterface.h"
#include "ZevNet/HostAddr.h"
#include "ZevWebSock/WebSockHandle.h"
#include "ZevWebSock/WsError.h"

namespace ZevWebSock
{
    class WebSocketSrv;

    class IWebSockSrvEvents : public Utils::IBasicInterface
    {
    public:
        virtual void WsOnStartListen(WebSocketSrv& srv, const ZevNet::HostAddr& addr) = 0;
        virtual void WsOnNewConnection(WebSocketSrv& srv, const WebSockHandle& handle) = 0;
        virtual void WsOnServerError(WebSocketSrv& srv, const WsError& error) = 0;
    };
}
