/*
 * Splits a text into host and port, falling back to the caller's host when there is no colon.
 */
#include "ZevNet/Addr.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastV2.h"

#include <fmt/format.h>

namespace ZevNet
{
    Addr::Addr(const std::string& text, std::string defaultHost)
    {
        const std::string::size_type colon = text.find(':');
        if (colon != std::string::npos)
        {
            m_host = text.substr(0, colon);
            // For "::1:80" the first colon leaves an empty host and ":1:80" as the port text,
            // which does not convert.
            m_port = LexicalCast<int>(text.substr(colon + 1));
            return;
        }
        if (defaultHost.empty())
        {
            ESS_THROW(ESS::Exception, ESS::ToWide("Default IP is empty for " + text));
        }
        m_host = std::move(defaultHost);
        m_port = LexicalCast<int>(text);
    }

    // The formatted text has a colon, so the empty default host is not consulted.
    Addr::Addr(const HostAddr& addr) : Addr(fmt::format("{}:{}", addr.Host(), addr.Port()), std::string())
    {
    }
}
