#pragma once
// MediaBridgeControl::IMbcClient: the media side of the media-bridge control
// protocol, as its host holds it. The client receives the controller's
// requests over a byte transport and hands them to the host's
// IMbcClientEvents; through the operations below the host sends its answers
// and reports back.
//
// The host owns the client (destroying it destroys its transport) and uses
// it only on the message thread that created it. The send operations take
// effect only while GetState() reports Connected; otherwise they log an
// error and the record is dropped, not kept for later.
//
// g_CmdTag ("MbcCmd", level User) carries the trace of the commands the
// client receives and sends.

#include "MediaBridgeControl/DataTypes/Requests.h"
#include "MediaBridgeControl/DataTypes/Responses.h"
#include "MediaBridgeControl/TranspState.h"
#include "Utils/IBasicInterface.h"
#include "ZevLogV2/ZevLogTagV2.h"

namespace MediaBridgeControl
{
    extern const ZevLogV2::Tag g_CmdTag;

    class IMbcClient : public Utils::IBasicInterface
    {
    public:
        // The transport's state; FatalError "Transport is null" without one.
        virtual MbcTranspState GetState() const = 0;
        // Asks the transport to disconnect; the new state comes as a notice.
        virtual void StopTransport() = 0;

        virtual void SendError(const Error& data) = 0;
        virtual void SendClientInfo(const ClientInfo& data) = 0;
        virtual void SendEvent(const ClientEvent& data) = 0;
        virtual void SendAudioDeviceListUpdate(const AudioDeviceListUpdate& data) = 0;
        virtual void SendPlatformDevLevelChaned(const DevVolume& data) = 0;
        // Sends a MicLevelTracking of this level.
        virtual void SendMicTracking(int level) = 0;
    };
}
