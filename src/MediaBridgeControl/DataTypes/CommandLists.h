#pragma once
// The two command lists of the media-bridge control protocol. A record's
// position is its command number on the wire, so both peers list the same
// types in the same order:
//
//   RequestList (request mark set; controller -> media side)
//      0 StreamStartData   5 DtmfDetector           10 MicLevelTrackingEnable
//      1 StreamStopData    6 SetAudioDeviceRequest  11 AgcCtrl
//      2 GlobalState       7 SetSpkDigitalLevel     12 TestAudioDev
//      3 DtmfData          8 SetMicDigitalLevel     13 SpkMp3Binary
//      4 DtmfPlayer        9 DevVolume
//
//   RespList (request mark clear; media side -> controller)
//      0 Error  1 ClientInfo  2 ClientEvent  3 AudioDeviceListUpdate
//      4 DevVolume  5 MicLevelTracking (quiet)
//
// The lists are filled in their constructors and only read afterwards, on
// their protocol's thread.

#include "MbProtocol/MbCommand.h"

namespace MediaBridgeControl
{
    class RequestList : public MbProtocol::CommandList
    {
    public:
        RequestList();
    };

    class RespList : public MbProtocol::CommandList
    {
    public:
        RespList();
    };
}
