#pragma once
// What a listening server's I/O side reports to its owner side: a creation
// error, the bound address, or an accepted connection's socket getter.
// Posted from "AsioIo" to the owner's message thread through a cross-thread
// reference.

#include "Utils/CrossThreadRef.h"
#include "ZevNet/HostAddr.h"
#include "ZevWebSock/WebSockHandle.h"
#include "ZevWebSock/WsError.h"

#include <boost/function.hpp>

#include <variant>

namespace ZevWebSock
{
    namespace details
    {
        namespace SrvEvents
        {
            struct Error
            {
                WsError m_error;
            };
            struct Listen
            {
                ZevNet::HostAddr m_addr;
            };
            struct Connected
            {
                WebSockHandle::SocketGetter m_getter;
            };
        }

        using WsSrvEvent = std::variant<SrvEvents::Error, SrvEvents::Listen, SrvEvents::Connected>;
        using WsSrvEvCallback = boost::function<void(const WsSrvEvent&)>;
        using WsSrvEvRef = Utils::CtRefImpl::CrossThreadRef<WsSrvEvCallback>;
    }
}
