#pragma once
// AppUtils::HLLogLevel: how long log texts are treated. Only llRestricted
// makes the log root cut its records' texts (AppUtils::TrimmLogMsg). A plain
// value.

#include "ZevMeta/ZevMetaEnum.h"

namespace AppUtils
{
    class HLLogLevel : public Utils::ComparableT<HLLogLevel>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            llDisabled = 0,
            llRestricted = 1,
            llNoLim = 2,
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"llDisabled", "llRestricted", "llNoLim"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {llDisabled, llRestricted, llNoLim};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(HLLogLevel)
    };
}
