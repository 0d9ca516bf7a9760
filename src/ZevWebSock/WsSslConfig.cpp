/*
 * Each call allocates a new record, so a caller can change its own without affecting others.
 */
#include "ZevWebSock/WsSslConfig.h"

#include <boost/make_shared.hpp>

namespace ZevWebSock
{
    boost::shared_ptr<SockSrvSslConfig> GetDefaultSockSrvSslConfig()
    {
        return boost::make_shared<SockSrvSslConfig>();
    }

    boost::shared_ptr<SockSslConfig> GetDefaultSockSslConfig()
    {
        auto cfg = boost::make_shared<SockSslConfig>();
        cfg->m_errorHandling = WsSslErrorHandling::IgnoreSilent;
        return cfg;
    }
}
