#pragma once
// The response records of the media-bridge control protocol: what the media
// side sends to the controller (answers, events, reports). RespList
// (CommandLists.h) numbers them: Error 0, ClientInfo 1, ClientEvent 2,
// AudioDeviceListUpdate 3, DevVolume 4 (Requests.h; the same record as
// request 9), MicLevelTracking 5.
//
// The same rules as the requests hold (Requests.h): plain described values,
// bodies without names, cleared on construction, member names kept letter
// for letter. MicLevelTracking is the one quiet record: its packets are not
// logged when sent or dispatched, since it streams while tracking is on.

#include "MediaBridgeControl/DataTypes/AudioDevice.h"
#include "MbProtocol/TraitNonTraceable.h"
#include "MediaBridgeControl/DataTypes/ClientEventType.h"
#include "ZevMeta/ZevMetaObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MediaBridgeControl
{
    // 0: an error report.
    class Error : public ZevMeta::Object
    {
    public:
        std::wstring m_err;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 1: the media side's information (a JSON text) and whether a ringtone
    // is present.
    class ClientInfo : public ZevMeta::Object
    {
    public:
        std::wstring m_jsonInfo;
        bool m_ringtonExists = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 2: an event of kind m_type from m_sender, with its texts.
    class ClientEvent : public ZevMeta::Object
    {
    public:
        std::string m_sender;
        ClientEventType m_type;
        std::vector<std::string> m_data;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // A list of speakers or of microphones; in no command list. m_default
    // designates the default device as the media side counts it.
    class AudioDeviceList : public ZevMeta::Object
    {
    public:
        std::vector<AudioDevice> m_devices;
        bool m_input = false;
        std::int32_t m_default = 0;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 3: the current speakers and microphones.
    class AudioDeviceListUpdate : public ZevMeta::Object
    {
    public:
        AudioDeviceList m_speakers;
        AudioDeviceList m_microphones;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 5: one measured microphone level. Quiet.
    class MicLevelTracking : public ZevMeta::Object, public MbProtocol::TraitNonTraceable
    {
    public:
        std::int32_t m_level = 0;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };
}
