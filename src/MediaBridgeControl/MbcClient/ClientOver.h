#pragma once
// MediaBridgeControl::CreateClientOver: the control client over the byte
// transport that a factory makes for it. CreateClient hands it the system's
// transport factory; tests and other hosts may hand it any other.
//
// Called on a message thread, which becomes the client's thread. The
// factory runs inside this call, on that thread, with the thread, the
// client's log node ("Client" under log) and the client as the transport's
// event receiver; it returns the transport, which the client then owns, or
// nothing. A transport must not call the client before the factory has
// returned it. Without a transport the client logs "Transport is null" and
// tells the host once, in a posted message, that its state (FatalError)
// changed.

#include "MediaBridgeControl/IMbcTransp.h"
#include "MediaBridgeControl/MbcClient/IMbcClient.h"
#include "MediaBridgeControl/MbcDispatch/IMbcClientEvents.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgThread.h"

#include <functional>
#include <memory>

namespace MediaBridgeControl
{
    using ClientTranspFactory = std::function<std::unique_ptr<IMbcTransp>(
        iCore::MsgThread& thread, ZevLogV2::Log& log, IMbcTranspEvents& events)>;

    std::unique_ptr<IMbcClient> CreateClientOver(ZevLogV2::Log& log, IMbcClientEvents& events,
                                                 const ClientTranspFactory& factory);
}
