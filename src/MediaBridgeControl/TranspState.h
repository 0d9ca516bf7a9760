#pragma once
// MediaBridgeControl::TranspState and MbcTranspState: the state of a byte
// transport as its owner reads it through IMbcTransp::GetState(). Plain values.

#include "ZevMeta/ZevMetaEnum.h"

#include <string>

namespace MediaBridgeControl
{
    class TranspState : public Utils::ComparableT<TranspState>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            Disconnected = 0,  // no connection; the initial value
            Connected = 1,     // data can be sent
            FatalError = 2,    // the transport cannot work at all
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Disconnected", "Connected", "FatalError"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(TranspState)
    };

    struct MbcTranspState
    {
        TranspState state;
        std::wstring text;     // a short text about the state; each transport says what
        std::wstring details;  // further details, never part of ToString

        // The state's name, then " " and the text when the text is not empty
        // and differs from the name.
        std::wstring ToString() const;
    };
}
