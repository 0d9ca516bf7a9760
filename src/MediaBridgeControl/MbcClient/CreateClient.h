#pragma once
// MediaBridgeControl::CreateClient: the control client over the system's
// own transport (CreateClientMbcTransport, which is handed the argument; a
// null argument stands for NoneArg). See ClientOver.h for the calling rules:
// on a message thread, which becomes the client's; the caller owns the
// result and destroys it on that thread.

#include "MediaBridgeControl/MbcClient/ClientOver.h"
#include "MediaBridgeControl/MbcClient/MbcTranspCtorParams.h"

namespace MediaBridgeControl
{
    std::unique_ptr<IMbcClient> CreateClient(ZevLogV2::Log& log, IMbcClientEvents& events,
                                             const ClientMbcTranspArg* arg);
}
