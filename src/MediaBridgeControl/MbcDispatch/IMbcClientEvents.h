#pragma once
// MediaBridgeControl::IMbcClientEvents: what the host of the media-bridge
// control client implements. One notice of transport state changes (the
// host reads the new state with IMbcClient::GetState(); it may send only
// while that reports Connected) and one handler per request record, in the
// order of RequestList: request n goes to the n-th handler below.
//
// Everything is called on the client's message thread, inside the client's
// receive path; a handler may answer through the client's send operations.
// The record is valid during the call; a host that keeps its data copies
// it. The host owns this object and keeps it alive as long as the client.

#include "MediaBridgeControl/DataTypes/Requests.h"
#include "Utils/IBasicInterface.h"

namespace MediaBridgeControl
{
    class IMbcClientEvents : public Utils::IBasicInterface
    {
    public:
        virtual void OnTranspStateChanged() = 0;
        virtual void OnStreamStartData(const StreamStartData& data) = 0;
        virtual void OnStreamStopData(const StreamStopData& data) = 0;
        virtual void OnGlobalState(const GlobalState& data) = 0;
        virtual void OnDtmfData(const DtmfData& data) = 0;
        virtual void OnDtmfPlayer(const DtmfPlayer& data) = 0;
        virtual void OnDtmfDetector(const DtmfDetector& data) = 0;
        virtual void OnSetAudioDeviceRequest(const SetAudioDeviceRequest& data) = 0;
        virtual void OnSetSpkDigitalLevel(const SetSpkDigitalLevel& data) = 0;
        virtual void OnSetMicDigitalLevel(const SetMicDigitalLevel& data) = 0;
        virtual void OnDevVolume(const DevVolume& data) = 0;
        virtual void OnMicLevelTrackingEnable(const MicLevelTrackingEnable& data) = 0;
        virtual void OnAgcCtrl(const AgcCtrl& data) = 0;
        virtual void OnTestAudioDev(const TestAudioDev& data) = 0;
        virtual void OnSpkMp3Binary(const SpkMp3Binary& data) = 0;
    };
}
