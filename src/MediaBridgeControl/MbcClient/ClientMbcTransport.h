#pragma once
// MediaBridgeControl::CreateClientMbcTransport: the transport of the control
// client, the session transport over the VMware virtual channel that the
// plug-in's driver offers (client side, the channel's own packet size, no
// automatic reconnection). The transport argument in the parameters is not
// looked at: whatever it holds, the transport is the virtual channel.
//
// Called on params.thread, the client's message thread, which the transport
// belongs to; the caller owns the result. The driver must exist (the process
// is a plug-in that has been entered). Never empty: a channel that cannot be
// made shows as the state FatalError.

#include "MediaBridgeControl/MbcClient/MbcTranspCtorParams.h"

#include <memory>

namespace MediaBridgeControl
{
    std::unique_ptr<IMbcTransp> CreateClientMbcTransport(const MbcTranspCtorParams& params);
}
