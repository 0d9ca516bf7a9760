#pragma once
// The fourteen request records of the media-bridge control protocol: what a
// controller asks of the media side. RequestList (CommandLists.h) numbers
// them on the wire in the order below; DevVolume travels both ways and is
// also response 4.
//
// Every record is a plain described value (ZevMeta::Object): its body is its
// fields in declaration order, each as a type id and a msgpack value, with
// no names. A new record holds cleared values (empty texts, false, 0). The
// scales of levels and volume and the device kinds are the peers' business:
// this side passes them through. The member names are the wire
// description's field names and are kept letter for letter.
//
// Records are used on one thread at a time; a received one is shared by the
// packet that carries it.

#include "MediaBridgeControl/DataTypes/AudioDevice.h"
#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaObject.h"

#include <cstdint>
#include <string>

namespace MediaBridgeControl
{
    // 0: start the media stream m_name with both SDP descriptions.
    class StreamStartData : public ZevMeta::Object
    {
    public:
        std::string m_name;
        std::string m_localSdp;
        std::string m_remoteSdp;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 1: stop the media stream m_name.
    class StreamStopData : public ZevMeta::Object
    {
    public:
        std::string m_name;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 2: the global mute state and whether microphone level tracking is on.
    class GlobalState : public ZevMeta::Object
    {
    public:
        bool m_muted = false;
        bool m_micTrackiinkEnabled = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 3: DTMF digits to send on a stream.
    class DtmfData : public ZevMeta::Object
    {
    public:
        std::string m_streamName;
        std::string m_digits;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 4: play DTMF tones; m_withOffset asks for the variant whose completion
    // ClientEventType::DtmfOffsPlayCompleted reports.
    class DtmfPlayer : public ZevMeta::Object
    {
    public:
        std::string m_name;
        std::string m_dtmf;
        bool m_withOffset = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 5: start (m_start) or stop DTMF detection.
    class DtmfDetector : public ZevMeta::Object
    {
    public:
        std::string m_name;
        bool m_start = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 6: choose the microphone and the speaker.
    class SetAudioDeviceRequest : public ZevMeta::Object
    {
    public:
        AudioDevice m_microphone;
        AudioDevice m_speaker;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 7: the speaker's digital level.
    class SetSpkDigitalLevel : public ZevMeta::Object
    {
    public:
        std::int32_t m_level = 0;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 8: the microphone's digital level.
    class SetMicDigitalLevel : public ZevMeta::Object
    {
    public:
        std::int32_t m_level = 0;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 9 as a request, 4 as a response: the volume of one device.
    class DevVolume : public ZevMeta::Object
    {
    public:
        std::int32_t m_deviceType = 0;
        std::wstring m_deviceName;
        float m_deviceVolume = 0.0f;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 10: switch microphone level tracking on or off.
    class MicLevelTrackingEnable : public ZevMeta::Object
    {
    public:
        bool m_enable = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 11: switch automatic gain control on or off.
    class AgcCtrl : public ZevMeta::Object
    {
    public:
        bool m_enable = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 12: test the audio devices; the one field means nothing of its own.
    class TestAudioDev : public ZevMeta::Object
    {
    public:
        bool _ = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    // 13: MP3 data for the speaker, as raw bytes.
    class SpkMp3Binary : public ZevMeta::Object
    {
    public:
        Utils::ByteArray m_data;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };
}
