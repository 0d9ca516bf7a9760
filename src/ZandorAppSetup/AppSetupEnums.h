/*
 * Gives each of three plain enums a static table of names and values, which RawInfo hands out by
 * reference. The tables live as long as the process, so that reference and the pointers inside it
 * stay valid. A name belongs to the value at the same index: a new enumerator needs an entry in
 * both arrays and a higher count in g_info.
 */
#pragma once
// The named enumerations of the application set-up: the VDI client a bridge
// module serves, the bridge kind, and the SSL validation of the platform
// server. Their names are what ToString gives and FromString accepts.

#include "ZevMeta/ZevMetaEnum.h"

namespace ZandorAppSetup
{
    class VdiMode : public Utils::ComparableT<VdiMode>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType { NonActive = 0, Citrix = 1, VMware = 2 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"NonActive", "Citrix", "VMware"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {NonActive, Citrix, VMware};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(VdiMode)
    };

    class BridgeType : public Utils::ComparableT<BridgeType>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            // An optional holding None still counts as set, so AppSetupParams accepts it in Bridge
            // mode; it turns fatal in GetBridgeRelativePathByType.
            None = 0,
            SpRestarter = 1,
            Mapi32 = 2,
            Mapi64 = 3,
            PlantronicsHeadset = 4,
            JabraHeadset = 5,
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"None", "SpRestarter", "Mapi32", "Mapi64",
                                                      "PlantronicsHeadset", "JabraHeadset"};
            // Same order as g_names: index 3 holds Mapi64 here and "Mapi64" there.
            static constexpr ZevMeta::EnumValueInt g_values[] = {None, SpRestarter, Mapi32, Mapi64,
                                                                 PlantronicsHeadset, JabraHeadset};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 6};
            return g_info;
        }

        ZEV_SMART_ENUM(BridgeType)
    };

    class SslValidationMode : public Utils::ComparableT<SslValidationMode>, public ZevMeta::SmartEnum
    {
    public:
        // GetSslValidationMode also gives Default for a text that names no mode, so a misspelt
        // setting does not switch to Disabled.
        enum EnumType { Disabled = 0, Forced = 1, Default = 2 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Disabled", "Forced", "Default"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Disabled, Forced, Default};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(SslValidationMode)
    };
}
