#pragma once
// How the bridge manager of desktop-peer reaches the other side: the byte
// transport it is given. Three kinds:
//  - SessionOverChannel: the session transport over the desktop-side channel
//    server, whose channel is the wire to vc-host (or, in the host's role,
//    the wire from another desktop-peer);
//  - TcpServer: the TCP byte transport as a one-client server, for the
//    standalone client started with a TCP server address; it accepts the
//    next client after one is lost;
//  - ShMemServer: the shared-memory byte transport as the server that
//    creates the segment, for the standalone client started with that name.
//
// The function runs once, on the peer's message thread, inside the manager's
// construction; the transport lives there.

#include "MediaBridgeControl/IMbcTransp.h"
#include "VdiCommon/IChannelHandle.h"
#include "OrvaneVdi/Common/VdiInfo.h"

#include <functional>
#include <memory>
#include <string>

namespace DesktopPeer
{
    using MakeTransportFn = std::function<std::shared_ptr<MediaBridgeControl::IMbcTransp>(
        ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& events)>;

    // How desktop-peer describes its VDI to the bridge: VMware, extra text
    // "desktop-peer".
    VdiCommon::VdiInfo PeerVdi();

    MakeTransportFn SessionOverChannel(bool isServer, const VdiCommon::CreateChannelFn& channel);

    // Listens on all local addresses at `port` (0: the system chooses) and
    // hands the port it listens on to onListening. A port that cannot be
    // bound gives a transport in the state FatalError and no call.
    MakeTransportFn TcpServer(int port, const std::function<void(int)>& onListening);

    MakeTransportFn ShMemServer(const std::string& name);
}
