#pragma once
// The byte transport over one TCP connection (ZevNet), in two forms: a
// client that connects to an address, and a server that listens on a port
// of all local addresses and serves one client at a time. The bytes travel
// as they are, without framing: the owner gets them in the chunks in which
// the socket delivers them and reassembles its own messages. The one control
// element is c_TcpTranspCmdDisc: a received chunk of exactly those 17 bytes
// makes the receiver drop the connection. There is no reconnection: the
// owner makes a new transport when it wants one.
//
// Flow control (IMbcTransp rules 10 and 11): HasSendRoom() is false while
// VdiCommon::RoadBounds::c_tcpUnsentBytes (1 MiB) handed to the socket
// waits to be written to the system; OnSendRoom() follows once the socket
// has written everything out. PauseRecv stops reading the connection, so the
// peer's writes wait in the system's buffers and then in the peer; the
// chunks already read wait for the resume. A socket error is reported behind
// the chunks that came before it, also behind those a pause holds: the state
// is FatalError at once, its notice follows them.
//
// Threads: created, called and destroyed on the owner's message thread;
// every callback to the owner runs there. Owned by the creator.

#include "MediaBridgeControl/IMbcTransp.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevNet/HostAddr.h"

#include <memory>

namespace MediaBridgeControl
{
    // The 17 ASCII bytes "TcpTranspCmd Disc", without a terminating zero.
    extern const Utils::ByteArray c_TcpTranspCmdDisc;

    // Starts connecting in the background; never fails here (a failed
    // connect shows as the state FatalError).
    std::unique_ptr<IMbcTransp> CreateTcpClientTransp(ZevLogV2::Log& log, const ZevNet::HostAddr& addr,
                                                      IMbcTranspEvents& events);

    // Listens on 0.0.0.0 at port (0: the system chooses). When listening
    // succeeded and boundAddr is not null, it receives the bound address. A
    // failure to listen shows as the state FatalError "Can't listen".
    std::unique_ptr<IMbcTransp> CreateTcpServerTransp(ZevLogV2::Log& log, int port, IMbcTranspEvents& events,
                                                      ZevNet::HostAddr* boundAddr);
}
