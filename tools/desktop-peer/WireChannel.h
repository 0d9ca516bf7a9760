#pragma once
// The desktop's virtual channel as desktop-peer sees it: a TCP connection to
// the stand-in remote-desktop client (vc-host), each channel message framed
// by ChannelWire. WireChannelFactory gives the desktop-side channel server a
// CreateChannelFn that opens such a connection (one attempt per call, never
// blocking for long) and wraps it in an IChannelHandle.
//
// The fault switches (WireFaults) count packets over the whole run, across
// reconnections, so that a test can break a link at an exact place.
//
// The handles run on the channel server's poller thread only; the fault
// state is shared by the handles of one run, which follow each other there.

#include "VdiCommon/IChannelHandle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace DesktopPeer
{
    struct WireFaults
    {
        // Close the link once, after this many packets came from the host.
        std::optional<std::uint64_t> dropAfter;
        // Flip one byte in the k-th packet written to the host (from 1).
        std::optional<std::uint64_t> corruptPacket;
        // Read nothing more from the host after this many packets, so that
        // the host's writes back up.
        std::optional<std::uint64_t> stopReadingAfter;
    };

    // A connected socket (the handle takes it over), or -1 when there is
    // none now.
    using ConnectFn = std::function<int()>;

    // Connects to 127.0.0.1:port.
    ConnectFn ConnectTo(int port);
    // Accepts one waiting connection on a listening socket (not taken over).
    ConnectFn AcceptFrom(int listener);

    VdiCommon::CreateChannelFn WireChannelFactory(const ConnectFn& connect, const WireFaults& faults);
}
