/*
 * Registers the host's handlers with the dispatcher, which takes the record type from each member
 * function's signature. A request type without a line here finds no handler, and the client logs
 * its packets as unhandled.
 */
#include "MediaBridgeControl/MbcDispatch/RequestHandlers.h"

namespace MediaBridgeControl
{
    void AddRequestHandlers(RequestDispatcher& dispatcher)
    {
        dispatcher.Add(&IMbcClientEvents::OnStreamStartData);
        dispatcher.Add(&IMbcClientEvents::OnStreamStopData);
        dispatcher.Add(&IMbcClientEvents::OnGlobalState);
        dispatcher.Add(&IMbcClientEvents::OnDtmfData);
        dispatcher.Add(&IMbcClientEvents::OnDtmfPlayer);
        dispatcher.Add(&IMbcClientEvents::OnDtmfDetector);
        dispatcher.Add(&IMbcClientEvents::OnSetAudioDeviceRequest);
        dispatcher.Add(&IMbcClientEvents::OnSetSpkDigitalLevel);
        dispatcher.Add(&IMbcClientEvents::OnSetMicDigitalLevel);
        dispatcher.Add(&IMbcClientEvents::OnDevVolume);
        dispatcher.Add(&IMbcClientEvents::OnMicLevelTrackingEnable);
        dispatcher.Add(&IMbcClientEvents::OnAgcCtrl);
        dispatcher.Add(&IMbcClientEvents::OnTestAudioDev);
        // Added last, so its packets are first offered to the thirteen handlers above.
        dispatcher.Add(&IMbcClientEvents::OnSpkMp3Binary);
    }
}
