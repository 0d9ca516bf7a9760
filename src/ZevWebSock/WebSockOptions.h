#pragma once
// ZevWebSock::WebSockOptions: what a client WebSocket connects to: the
// server's host (a name or an address) and port, the query parameters of the
// request target and extra fields of the opening handshake request, both in
// key order. The SSL configuration is carried only: there is no TLS. A plain
// value; query keys must not be empty, and neither keys nor values may hold
// CR, LF or NUL (they are sent unescaped).

#include "ZevNet/HostAddr.h"
#include "ZevWebSock/WsSslConfig.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace ZevWebSock
{
    struct WebSockOptions
    {
        ZevNet::HostAddr m_addr;
        std::map<std::string, std::string> m_queryParams;
        std::map<std::string, std::string> m_headers;
        boost::shared_ptr<SockSslConfig> m_sslCfg;
    };
}
