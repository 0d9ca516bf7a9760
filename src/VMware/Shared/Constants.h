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

    // The bound of the driver's send list: packets taken from the sender and
    // not yet answered by the host (waiting to be written, or written). At
    // this many the driver takes no more (TryLater), so it holds at most
    // 1000 packets of at most 1600 bytes: 1.6 MB. The one exception is a
    // session packet whose pieces outnumber the whole list: its sender may
    // hand all of them over once the list is empty, so the list then holds
    // that one packet alone (at most the session transport's largest packet,
    // 17 MiB and its header, in pieces).
    inline constexpr std::size_t c_llLimitSimultaneousSendItems = 1000;

    // After a sender was refused room, it hears that room is back once the
    // list has drained to this many packets (and what it asked for fits), so
    // that a sender under load is told once per burst, not once per packet.
    inline constexpr std::size_t c_llResumeSendItems = c_llLimitSimultaneousSendItems / 2;

    // A write that the host refused for now (its queue is full) is made
    // again at the next write result, or after this many milliseconds.
    inline constexpr int c_llWriteRetryMs = 10;

    // Above this many unanswered packets the driver warns, once per process.
    inline constexpr std::size_t c_llThresholdSimultaneousSendItems = 32;
}
