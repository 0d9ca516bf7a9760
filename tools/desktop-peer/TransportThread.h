#pragma once
// DesktopPeer::OnOwnThread: the byte transport that `transport` makes, moved
// onto a message thread of its own ("PeerSession"). The desktop's bridge
// spends seconds on one long message (a text of 16 MiB is parsed, packed
// and unpacked on its thread); the session under it must still answer the
// plug-in's pings meanwhile, or the plug-in's answer time-out ends the
// session. This is how the desktop side keeps the session apart from that
// work.
//
// The bridge's thread gets a transport that posts its calls, in order, to
// the session thread, and to which the real transport's state changes and
// data are posted back in order; its state is the last one the real
// transport reported. Data crosses as copies.
//
// Flow control (rules 10 and 11 of MediaBridgeControl/IMbcTransp.h) holds
// across the crossing, each way bounded by c_crossingMessages messages and
// c_crossingBytes bytes:
//  - Sending: a message counts as in flight from SendData until the real
//    transport has taken it and still has room. HasSendRoom() is false from
//    the moment the bound is reached; OnSendRoom follows once less than half
//    of both is in flight. So the real transport's own back-pressure reaches
//    the bridge, and what waits between the threads stays bounded.
//  - Receiving: PauseRecv goes on to the real transport, in order with the
//    other calls. Data already on its way when the pause comes is held on
//    the bridge's side and delivered, in order, after PauseRecv(false). A
//    message counts as crossing from the real transport's OnRecvData until
//    the bridge has been given it; from the bound on, the real transport is
//    paused as well (and thus its peer held back) until less than half of
//    both is crossing.
//
// The returned function runs on the bridge's message thread; the transport
// it makes is used and destroyed there, and its destruction destroys the
// real transport on the session thread, then ends that thread.

#include "PeerTransport.h"

#include <cstddef>

namespace DesktopPeer
{
    constexpr std::size_t c_crossingMessages = 256;
    constexpr std::size_t c_crossingBytes = 4 * 1024 * 1024;

    MakeTransportFn OnOwnThread(const MakeTransportFn& transport);
}
