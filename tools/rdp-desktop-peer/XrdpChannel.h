#pragma once
// The desktop's virtual channel inside an xrdp session: a channel handle over
// xrdp's channel library (libxrdpapi), which reaches the session's channel
// server through the session's display (the DISPLAY variable).
//
// XrdpChannelFactory gives the desktop-side channel server a CreateChannelFn
// that opens the named static channel (one attempt per call; empty while the
// session's channel server or the client's channel is not there) and wraps
// it in an IChannelHandle.
//
// What xrdp's side of the channel is: a byte stream. A read returns what has
// arrived so far (part of a peer's packet, or several of them); the session
// transport above finds the packets in it. A write hands the bytes to the
// channel server, which may join them with the next ones into one channel
// message for the client. Bytes the client writes before the channel is open
// here are lost. The end of the session (log-off) makes a read fail: the
// handle reports the channel closed; a client that merely goes away does not.
//
// The handles run on the channel server's poller thread only.

#include "VdiCommon/IChannelHandle.h"

#include <string>

namespace RdpDesktopPeer
{
    // The largest packet the handle offers to carry: the size of one chunk of
    // the client's channel, as the plug-in on the other end uses it too.
    inline constexpr std::size_t c_xrdpPacketSize = 1600;

    VdiCommon::CreateChannelFn XrdpChannelFactory(const std::string& channelName);
}
