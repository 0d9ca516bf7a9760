#pragma once
// The client connector: takes a client WebSocket stream from nothing to an
// open connection (resolve the server's host, connect TCP within one
// deadline over all addresses, then the client's opening handshake) and
// reports exactly one ConnectResult, unless it is destroyed first. It lives
// on "AsioIo" and is owned by the client connection, which owns the stream;
// it must not be destroyed inside its own callback.
//
// The request carries the Host field "<connected address>:<port>" (the
// address in brackets for IPv6), the target "/" + CombineQueryParams, the
// User-Agent "Boost.Beast/322 zev-vdi-websocket", then the extra headers,
// each replacing fields of the same name.

#include "AsioUtils/IoContextHost.h"
#include "Utils/IBasicInterface.h"
#include "ZevWebSock/WebSockOptions.h"
#include "ZevWebSock/details/WsBeastAddress.h"
#include "ZevWebSock/details/WsEvent.h"

#include <map>
#include <memory>
#include <string>

namespace ZevWebSock
{
    namespace details
    {
        // Fatal "m_cb" for an empty callback. Call it on "AsioIo".
        std::unique_ptr<Utils::IVirtualDestroy> CreateWsConnect(AsioUtils::IoContextRef& context,
                                                                const WebSockOptions& options, WsStream& stream,
                                                                const ConnectCallback& callback);

        // "?k1=v1&k2=v2" in key order, nothing escaped; empty for no pairs.
        // Fatal "!p.first.empty()" for an empty key.
        std::string CombineQueryParams(const std::map<std::string, std::string>& params);
    }
}
