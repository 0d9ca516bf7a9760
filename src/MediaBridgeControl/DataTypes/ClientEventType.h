#pragma once
// MediaBridgeControl::ClientEventType: the kind of a ClientEvent that the
// media side reports. A received value outside the table is refused when
// the record is read. A plain value.

#include "ZevMeta/ZevMetaEnum.h"

namespace MediaBridgeControl
{
    class ClientEventType : public Utils::ComparableT<ClientEventType>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            DtmfPlayCompleted = 0,      // a DTMF play has completed
            DtmfOffsPlayCompleted = 1,  // a DTMF play with offset has completed
            DtmfDetected = 2,           // DTMF digits were detected
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"DtmfPlayCompleted", "DtmfOffsPlayCompleted", "DtmfDetected"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(ClientEventType)
    };
}
