#pragma once
// MediaBridgeControl::AddRequestHandlers: fills a dispatcher with the
// fourteen request handlers of IMbcClientEvents, in the order of
// RequestList, so that request n reaches the n-th handler. Called once, by
// the control client while it is being made, on its thread.

#include "MediaBridgeControl/MbcDispatch/IMbcClientEvents.h"
#include "MediaBridgeControl/MbcDispatch/MbDispatcher.h"

namespace MediaBridgeControl
{
    using RequestDispatcher = MbProtocol::MbDispatcher<IMbcClientEvents>;

    void AddRequestHandlers(RequestDispatcher& dispatcher);
}
