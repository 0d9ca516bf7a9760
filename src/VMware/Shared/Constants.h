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

    // The largest incoming message. A server whose side of the channel is a
    // byte stream joins several packets of its peer into one message, so a
    // message may be longer than one packet; one above this is refused.
    inline constexpr std::size_t c_maxIncomingMessage = 17 * 1024 * 1024;

    // Packets written and not yet answered by the host: at this many the
    // driver refuses the next one.
    inline constexpr std::size_t c_llLimitSimultaneousSendItems = 1000;

    // Above this many unanswered packets the driver warns, once per process.
    inline constexpr std::size_t c_llThresholdSimultaneousSendItems = 32;
}
