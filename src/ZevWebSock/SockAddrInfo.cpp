/*
 * Renders a connection's two addresses as one line of text; each side is formatted on its own, so
 * either may be empty.
 */
#include "ZevWebSock/SockAddrInfo.h"

#include <fmt/format.h>

namespace ZevWebSock
{
    namespace
    {
        std::string AddrText(const ZevNet::HostAddr& addr)
        {
            return addr.IsEmpty() ? std::string("<empty>") : fmt::format("{}:{}", addr.Host(), addr.Port());
        }
    }

    std::string SockAddrInfo::ToString() const
    {
        return fmt::format("local: {}; remote: {}", AddrText(m_local), AddrText(m_remote));
    }
}
