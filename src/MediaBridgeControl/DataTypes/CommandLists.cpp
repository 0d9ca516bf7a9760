/*
 * Registers the record types of both directions; the order of the Add calls decides the command
 * numbers.
 */
#include "MediaBridgeControl/DataTypes/CommandLists.h"

#include "MediaBridgeControl/DataTypes/Requests.h"
#include "MediaBridgeControl/DataTypes/Responses.h"

namespace MediaBridgeControl
{
    RequestList::RequestList() : CommandList(true)
    {
        // Inserting or moving a line shifts the numbers after it, so a peer with the old order
        // would take those packets for other types.
        Add<StreamStartData>();
        Add<StreamStopData>();
        Add<GlobalState>();
        Add<DtmfData>();
        Add<DtmfPlayer>();
        Add<DtmfDetector>();
        Add<SetAudioDeviceRequest>();
        Add<SetSpkDigitalLevel>();
        Add<SetMicDigitalLevel>();
        Add<DevVolume>();
        Add<MicLevelTrackingEnable>();
        Add<AgcCtrl>();
        Add<TestAudioDev>();
        Add<SpkMp3Binary>();
    }

    RespList::RespList() : CommandList(false)
    {
        Add<Error>();
        Add<ClientInfo>();
        Add<ClientEvent>();
        Add<AudioDeviceListUpdate>();
        // Also request 9, so a number means nothing without its list.
        Add<DevVolume>();
        Add<MicLevelTracking>();
    }
}
