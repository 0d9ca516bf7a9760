#pragma once
// VMware::Shared::Constants: the fixed figures of the plug-in's virtual
// channel, shared by the driver and its callers.

#include <cstddef>

namespace VMware::Shared::Constants
{
    // The channel's name, registered and opened by the driver.
    inline constexpr char c_virtualChannelName[] = "TxKoVCh";

    // The largest incoming message (the sum of its chunks), the largest packet
    // the driver writes, and the packet size it reports once connected.
    inline constexpr std::size_t c_defaultBufferLength = 1600;

    // Packets written and not yet answered by the host: at this many the
    // driver refuses the next one.
    inline constexpr std::size_t c_llLimitSimultaneousSendItems = 1000;

    // Above this many unanswered packets the driver warns, once per process.
    inline constexpr std::size_t c_llThresholdSimultaneousSendItems = 32;
}
