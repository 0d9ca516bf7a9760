#pragma once
// VMware::Shared::Constants: the fixed figures of the plug-in's virtual
// channel, shared by the driver and its callers.

#include <cstddef>

namespace VMware::Shared::Constants
{
    // The channel's name, registered and opened by the driver.
    inline constexpr char c_virtualChannelName[] = "TxKoVCh";

    // The largest packet the driver writes, the packet size it reports once
    // connected, and the largest message a peer's single packet makes.
    inline constexpr std::size_t c_defaultBufferLength = 1600;

    // Packets the driver's send list holds (taken and not yet answered by
    // the host): at this many it takes no more.
    inline constexpr std::size_t c_llLimitSimultaneousSendItems = 1000;

    // Above this many packets in the send list the driver warns, once per
    // process.
    inline constexpr std::size_t c_llThresholdSimultaneousSendItems = 32;

    // A write that the host refused for now (its queue is full) is made
    // again at the next write result, or after this many milliseconds.
    inline constexpr int c_llWriteRetryMs = 10;
}
