/*
 * Gives each request record its description, the list of name and member pairs from which its body
 * is written and read. The order of the pairs is the body's layout, so it must match the peer's.
 */
#include "MediaBridgeControl/DataTypes/Requests.h"

#include "MediaBridgeControl/DataTypes/Describe.h"

namespace MediaBridgeControl
{
    ZevMeta::InfoPtr StreamStartData::MakeMetaInfo() const
    {
        // All three are narrow strings, so swapping the two SDP texts would still decode, with
        // each landing in the other's member.
        return Describe(this, "m_name", &m_name, "m_localSdp", &m_localSdp, "m_remoteSdp", &m_remoteSdp);
    }

    ZevMeta::InfoPtr StreamStopData::MakeMetaInfo() const
    {
        return Describe(this, "m_name", &m_name);
    }

    ZevMeta::InfoPtr GlobalState::MakeMetaInfo() const
    {
        return Describe(this, "m_muted", &m_muted, "m_micTrackiinkEnabled", &m_micTrackiinkEnabled);
    }

    ZevMeta::InfoPtr DtmfData::MakeMetaInfo() const
    {
        return Describe(this, "m_streamName", &m_streamName, "m_digits", &m_digits);
    }

    ZevMeta::InfoPtr DtmfPlayer::MakeMetaInfo() const
    {
        return Describe(this, "m_name", &m_name, "m_dtmf", &m_dtmf, "m_withOffset", &m_withOffset);
    }

    ZevMeta::InfoPtr DtmfDetector::MakeMetaInfo() const
    {
        return Describe(this, "m_name", &m_name, "m_start", &m_start);
    }

    ZevMeta::InfoPtr SetAudioDeviceRequest::MakeMetaInfo() const
    {
        // Each device is a described record itself and brings its own two fields.
        return Describe(this, "m_microphone", &m_microphone, "m_speaker", &m_speaker);
    }

    ZevMeta::InfoPtr SetSpkDigitalLevel::MakeMetaInfo() const
    {
        return Describe(this, "m_level", &m_level);
    }

    ZevMeta::InfoPtr SetMicDigitalLevel::MakeMetaInfo() const
    {
        // The same body as SetSpkDigitalLevel; only the command number, 8 instead of 7, tells them
        // apart.
        return Describe(this, "m_level", &m_level);
    }

    ZevMeta::InfoPtr DevVolume::MakeMetaInfo() const
    {
        return Describe(this, "m_deviceType", &m_deviceType, "m_deviceName", &m_deviceName, "m_deviceVolume",
                        &m_deviceVolume);
    }

    ZevMeta::InfoPtr MicLevelTrackingEnable::MakeMetaInfo() const
    {
        return Describe(this, "m_enable", &m_enable);
    }

    ZevMeta::InfoPtr AgcCtrl::MakeMetaInfo() const
    {
        // Likewise the same body as MicLevelTrackingEnable, told apart by number 11 instead of 10.
        return Describe(this, "m_enable", &m_enable);
    }

    ZevMeta::InfoPtr TestAudioDev::MakeMetaInfo() const
    {
        // The field carries no meaning but is still part of the body the peer expects.
        return Describe(this, "_", &_);
    }

    ZevMeta::InfoPtr SpkMp3Binary::MakeMetaInfo() const
    {
        return Describe(this, "m_data", &m_data);
    }
}
