#pragma once
// ZevWebSock::WebSocket: one WebSocket connection as its owner sees it, on
// the owner's message thread (never "AsioIo"). Two forms:
//  - the client, made from WebSockOptions: it resolves, connects and runs
//    the opening handshake;
//  - the server side, made from the WebSockHandle of a server's
//    WsOnNewConnection (inside that call): it answers the handshake on the
//    accepted connection.
// The constructors create the I/O side on "AsioIo" while they wait; the
// destructor deletes it there while it waits, without a closing handshake,
// dropping queued messages and undelivered events. Events reach the owner
// (IWebSockEvents) as messages on its thread, never before the constructor
// has returned.
//
// States: 0 connecting or accepting, 1 connected, 2 disconnected. An error
// in state 0 or 1 moves to 2 and is reported once; later errors are only
// logged. Nothing reconnects. Send while not connected reports
// CannotSendInTheStateError straight to the owner, without a state change.

#include "AsioUtils/IoContextHost.h"
#include "Utils/CrossThreadRef.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/SockAddrInfo.h"
#include "ZevWebSock/WebSockHandle.h"
#include "ZevWebSock/WebSockOptions.h"
#include "ZevWebSock/details/WebSockLog.h"
#include "ZevWebSock/details/WsEvent.h"
#include "iCore/MsgObject.h"

#include <boost/optional.hpp>

#include <memory>

namespace ZevWebSock
{
    class WebSocket : public iCore::MsgObject
    {
    public:
        enum State
        {
            StateInitial = 0,
            StateConnected = 1,
            StateDisconnected = 2,
        };

        WebSocket(IWebSockEvents& events, const WebSockOptions& options);
        WebSocket(IWebSockEvents& events, const WebSockHandle& handle);
        ~WebSocket() override;

        void Send(const WsData& data);
        int GetState() const { return m_state; }
        const boost::optional<SockAddrInfo>& GetAddrInfo() const { return m_addresses; }

    private:
        struct IoHolder
        {
            AsioUtils::IoContextRef m_context;
            std::unique_ptr<Utils::IVirtualDestroy> m_guard;
            details::IWsSocketRef m_socket{false};
        };

        WebSocket(IWebSockEvents& events, const char* logName);
        details::WsEvRef MakeEventRef();
        void OnEvent(const details::WsEvent& event);

        details::WebSockLog m_log;
        std::unique_ptr<IoHolder> m_io;
        boost::optional<SockAddrInfo> m_addresses;
        int m_state = StateInitial;
        IWebSockEvents& m_events;
        std::unique_ptr<Utils::CtRefImpl::CrossThreadRefHostEx<true>> m_host;
    };
}
