#pragma once
// ZevWebSock::WebSockSrvOptions: what a WebSocket server listens on. The
// host must be a numeric IPv4 or IPv6 address (no name resolution), the port
// 0..65535 (0: the system chooses); a service part is not used. The server
// name is only printed. A plain value.

#include "ZevNet/HostAddr.h"
#include "ZevWebSock/WsSslConfig.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace ZevWebSock
{
    struct WebSockSrvOptions
    {
        WebSockSrvOptions(const ZevNet::HostAddr& addr, const std::string& serverName,
                          const boost::shared_ptr<SockSrvSslConfig>& sslCfg)
            : m_addr(addr), m_serverName(serverName), m_sslCfg(sslCfg)
        {
        }

        // "Address to listen '<addr>' serverName '<name>' has SSL cfg '<true|false>'".
        std::wstring ToString() const;

        ZevNet::HostAddr m_addr;
        std::string m_serverName;
        boost::shared_ptr<SockSrvSslConfig> m_sslCfg;
    };
}
