/*
 * Names the four kinds of wait event and supplies the name and value table behind the smart enum.
 */
#pragma once
// UtilsHL::WaitEventType: what ended a wait of the wait loop. A plain value.

#include "ZevMeta/ZevMetaEnum.h"

namespace UtilsHL
{
    class WaitEventType : public Utils::ComparableT<WaitEventType>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            Keyboard = 0,
            Mutex = 1,
            Parent = 2,
            RequestExit = 3,
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Keyboard", "Mutex", "Parent", "RequestExit"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Keyboard, Mutex, Parent, RequestExit};
            // Both arrays list the enumerators in the same order and 4 is their shared length; a
            // new enumerator needs an entry in each and a higher count.
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 4};
            return g_info;
        }

        ZEV_SMART_ENUM(WaitEventType)
    };
}
