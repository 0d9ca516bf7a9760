/*
 * Builds the wide text of the listen options; the narrow address and name are converted first, and
 * the SSL configuration shows only as present or not.
 */
#include "ZevWebSock/WebSockSrvOptions.h"

#include "Utils/StringUtils.h"

#include <fmt/xchar.h>

namespace ZevWebSock
{
    std::wstring WebSockSrvOptions::ToString() const
    {
        return fmt::format(L"Address to listen '{}' serverName '{}' has SSL cfg '{}'",
                           Utils::LocaleStringToUnicode(m_addr.ToString()),
                           Utils::LocaleStringToUnicode(m_serverName), m_sslCfg ? L"true" : L"false");
    }
}
