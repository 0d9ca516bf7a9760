#pragma once
// The desktop's virtual channel as desktop-peer sees it: a TCP connection to
// the stand-in remote-desktop client (vc-host), each channel message framed
// by ChannelWire. WireChannelFactory gives the desktop-side channel server a
// CreateChannelFn that opens such a connection (one attempt per call, never
// blocking for long) and wraps it in an IChannelHandle.
//
// The fault switches (WireFaults) count packets over the whole run, across
// reconnections, so that a test can break a link at an exact place. A cut
// (a packet of which only the first half is written, after which the link
// writes nothing until it is resumed) can also be asked for while the run
// goes on, by RequestCut and RequestResume, which are safe in a signal
// handler (CutOnSignals: SIGUSR1 cuts the next packet, SIGUSR2 resumes).
//
// The handles run on the channel server's poller thread only; the fault
// state is shared by the handles of one run, which follow each other there.

#include "VdiCommon/IChannelHandle.h"

#include <cstddef>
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
        // Write only the first half of the k-th packet to the host (from 1),
        // and then nothing until the link is resumed: what is written in
        // between is lost, as on a link that stalls mid-packet.
        std::optional<std::uint64_t> cutPacket;
        // Not a fault: how many whole packets of the host one read may
        // return, joined (1: one packet a read, as the desktop's channel
        // gives them). More lets a desktop side that polls its channel keep
        // up with a host that writes as fast as it can.
        std::size_t readBatch = 1;
    };

    // Cut the next packet written to the host; write again after a cut.
    // Both only set a flag, and may be called from a signal handler.
    void RequestCut();
    void RequestResume();
    // SIGUSR1 calls RequestCut, SIGUSR2 RequestResume.
    void CutOnSignals();

    // A connected socket (the handle takes it over), or -1 when there is
    // none now.
    using ConnectFn = std::function<int()>;

    // Connects to 127.0.0.1:port.
    ConnectFn ConnectTo(int port);
    // Accepts one waiting connection on a listening socket (not taken over).
    ConnectFn AcceptFrom(int listener);

    VdiCommon::CreateChannelFn WireChannelFactory(const ConnectFn& connect, const WireFaults& faults);
}
