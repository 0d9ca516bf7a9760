/*
 * Turns the configured listen text into server options. An optional scheme is cut off and only
 * decides between a TLS configuration and none; the rest is parsed as an address.
 */
#include "OrvaneVdi/Client/ListenAddress.h"

#include "ZevNet/Addr.h"
#include "ZevNet/HostAddr.h"
#include "ZevWebSock/WsSslConfig.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

namespace OrvaneVdi::Client
{
    namespace
    {
        const std::string c_defaultHost = ZevNet::HostAddr::SpecHost2Str(ZevNet::HostAddr::LocalHostV4);
    }

    ZevWebSock::WebSockSrvOptions ListenOptionsFromText(const boost::optional<std::string>& text)
    {
        if (!text)
        {
            return ZevWebSock::WebSockSrvOptions(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), std::string(),
                                                 nullptr);
        }
        std::string rest = *text;
        bool secure = false;
        const std::size_t scheme = rest.find("://");
        if (scheme != std::string::npos)
        {
            secure = boost::algorithm::starts_with(boost::algorithm::to_upper_copy(rest), "WSS://");
            rest = rest.substr(scheme + 3);
        }
        const ZevNet::Addr addr(rest, c_defaultHost);
        return ZevWebSock::WebSockSrvOptions(ZevNet::HostAddr(addr.m_host, addr.m_port), std::string(),
                                             secure ? ZevWebSock::GetDefaultSockSrvSslConfig() : nullptr);
    }
}
