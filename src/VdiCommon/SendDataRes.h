#pragma once
// VdiCommon::SendDataRes: the outcome of writing one packet to a packet
// channel. A plain value; "Failed" by default.

#include "ZevMeta/ZevMetaEnum.h"

namespace VdiCommon
{
    class SendDataRes : public Utils::ComparableT<SendDataRes>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            Failed = 0,          // not written; the channel cannot write
            Ok = 1,              // written
            TryLater = 2,        // the channel could not take the packet now
            RemoteNotReady = 3,  // cancelled: the peer did not take the packet
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Failed", "Ok", "TryLater", "RemoteNotReady"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2, 3};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 4};
            return g_info;
        }

        ZEV_SMART_ENUM(SendDataRes)
    };
}
