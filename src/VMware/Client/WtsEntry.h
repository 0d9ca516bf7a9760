#pragma once
// VdiCommon::WtsEntry: the host's channel entry-point table as the plug-in
// received it: a copy of the 40 bytes of the plain table (alternative 0), or
// of the extended table with the init handle that the host passed to the
// extended entry point (alternative 1). A plain value.

#include "VMware/Shared/ChannelApi.h"

#include <variant>

namespace VdiCommon
{
    struct WtsChannelEntry
    {
        libVMware::CHANNEL_ENTRY_POINTS table;
    };

    struct WtsChannelEntryEx
    {
        libVMware::_CHANNEL_ENTRY_POINTS_EX table;
        void* initHandle;
    };

    using WtsEntry = std::variant<WtsChannelEntry, WtsChannelEntryEx>;
}
