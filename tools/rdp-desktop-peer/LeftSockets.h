#pragma once
// What a failed channel open leaves behind. xrdp's channel library (as
// Debian 12 ships it) gives up an open whose answer from the session's
// channel server takes longer than half a second, and returns no handle
// without closing the socket it connected: the channel server keeps that
// socket as the channel's end and sends the client's data into it, so that
// the handle of a later open that succeeds never reads a byte. The channel
// factory closes such sockets: those connected to a channel server's socket
// ("xrdpapi_<display>") that were not open before the attempt.
//
// Only the channel factory connects to a channel server in this process, on
// the channel server's poller thread; any thread may call these.

#include <set>

namespace RdpDesktopPeer
{
    // The descriptors of this process connected to a session's channel server.
    std::set<int> ChannelServerSockets();

    // Closes the descriptors connected to a channel server that are not in
    // `before`; returns how many it closed.
    int CloseChannelServerSocketsBut(const std::set<int>& before);
}
