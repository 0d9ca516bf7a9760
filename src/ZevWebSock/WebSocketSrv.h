#pragma once
// ZevWebSock::WebSocketSrv: a WebSocket server as its owner sees it. It lives
// on its owner's message thread (never "AsioIo"): the constructor creates
// the listening I/O side on "AsioIo" while it waits, and returns before any
// event; the events (IWebSockSrvEvents) arrive later as messages on this
// thread. A server either listens (WsOnStartListen, then WsOnNewConnection
// per accepted connection, which the owner adopts inside the call by making
// a server-side ZevWebSock::WebSocket from the handle) or failed
// (WsOnServerError once). There is no stop or restart: the owner destroys it
// and, if it wants, makes another. The destructor deletes the I/O side on
// "AsioIo" while it waits; events not yet delivered are dropped.
//
// The listen host must be a numeric address; options with an SSL
// configuration listen plain (there is no TLS) with a warning in the log.

#include "AsioUtils/IoContextHost.h"
#include "Utils/CrossThreadRef.h"
#include "ZevWebSock/IWebSockSrvEvents.h"
#include "ZevWebSock/WebSockSrvOptions.h"
#include "ZevWebSock/details/WsSrvEvent.h"
#include "iCore/MsgObject.h"

#include <memory>

namespace ZevWebSock
{
    class WebSocketSrv : public iCore::MsgObject
    {
    public:
        WebSocketSrv(IWebSockSrvEvents& events, const WebSockSrvOptions& options);
        ~WebSocketSrv() override;

        // The options it was made with.
        const WebSockSrvOptions& Options() const { return *m_opt; }

    private:
        struct IoHolder
        {
            AsioUtils::IoContextRef m_context;
            std::unique_ptr<Utils::IVirtualDestroy> m_server;   // empty when creation failed
        };

        void OnEvent(const details::WsSrvEvent& event);

        std::unique_ptr<IoHolder> m_io;
        std::unique_ptr<WebSockSrvOptions> m_opt;
        IWebSockSrvEvents& m_events;
        std::unique_ptr<Utils::CtRefImpl::CrossThreadRefHostEx<true>> m_host;
    };
}
