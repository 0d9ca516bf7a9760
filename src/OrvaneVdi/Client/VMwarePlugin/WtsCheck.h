#pragma once
// The check of the channel entry-point table that the host hands to an
// entry point. Both forms share one layout: cbSize (32 bits) at 0, the
// protocol version at 4, the pointers of VirtualChannelInit (8),
// VirtualChannelOpen (16), VirtualChannelClose (24) and VirtualChannelWrite
// (32); a table of at least 44 bytes carries a 32-bit magic value at 40.
// Only the first 40 bytes are ever used; the magic is read only when cbSize
// says the host's table holds it.
//
// Plain functions; any thread.

#include "VMware/Shared/ChannelApi.h"

#include <string>

namespace libVMware
{
    struct WtsCheckRes
    {
        bool ok = false;
        std::string error;   // empty when ok
        std::string note;    // the magic value's note; usually empty

        // "ok" or "failed '<error>'", the note appended directly.
        std::string ToString() const;
    };

    // The host's table, which may be null; the two forms differ only in
    // their texts.
    WtsCheckRes IsValid(CHANNEL_ENTRY_POINTS* table);
    WtsCheckRes IsValid(_CHANNEL_ENTRY_POINTS_EX* table);
}
