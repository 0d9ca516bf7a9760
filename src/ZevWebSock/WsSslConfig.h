#pragma once
// The SSL configuration records that server and client options carry. The
// WebSocket code has no TLS: nothing applies them; a server given one
// listens plain and says so in its log.

#include "ZevMeta/ZevMetaEnum.h"

#include <boost/shared_ptr.hpp>

namespace ZevWebSock
{
    class WsSslErrorHandling : public Utils::ComparableT<WsSslErrorHandling>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            IgnoreSilent = 0,
            Ignore = 1,
            Process = 2,
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"IgnoreSilent", "Ignore", "Process"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {IgnoreSilent, Ignore, Process};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(WsSslErrorHandling)
    };

    struct SockSrvSslConfig
    {
    };

    struct SockSslConfig
    {
        WsSslErrorHandling m_errorHandling;
    };

    boost::shared_ptr<SockSrvSslConfig> GetDefaultSockSrvSslConfig();
    // The mode IgnoreSilent.
    boost::shared_ptr<SockSslConfig> GetDefaultSockSslConfig();
}
