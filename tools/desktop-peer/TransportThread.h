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
// The returned function runs on the bridge's message thread; the transport
// it makes is used and destroyed there, and its destruction destroys the
// real transport on the session thread, then ends that thread.

#include "PeerTransport.h"

namespace DesktopPeer
{
    MakeTransportFn OnOwnThread(const MakeTransportFn& transport);
}
