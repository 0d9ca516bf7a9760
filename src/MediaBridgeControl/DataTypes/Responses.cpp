/*
 * Describes the records the media side sends, with each body laid out in the order of the pairs
 * given to Describe.
 */
#include "MediaBridgeControl/DataTypes/Responses.h"

#include "MediaBridgeControl/DataTypes/Describe.h"

namespace MediaBridgeControl
{
    ZevMeta::InfoPtr Error::MakeMetaInfo() const
    {
        return Describe(this, "m_err", &m_err);
    }

    ZevMeta::InfoPtr ClientInfo::MakeMetaInfo() const
    {
        return Describe(this, "m_jsonInfo", &m_jsonInfo, "m_ringtonExists", &m_ringtonExists);
    }

    ZevMeta::InfoPtr ClientEvent::MakeMetaInfo() const
    {
        return Describe(this, "m_sender", &m_sender, "m_type", &m_type, "m_data", &m_data);
    }

    ZevMeta::InfoPtr AudioDeviceList::MakeMetaInfo() const
    {
        return Describe(this, "m_devices", &m_devices, "m_input", &m_input, "m_default", &m_default);
    }

    ZevMeta::InfoPtr AudioDeviceListUpdate::MakeMetaInfo() const
    {
        // The two lists share one type, so swapping them would still decode, with speakers filed
        // as microphones.
        return Describe(this, "m_speakers", &m_speakers, "m_microphones", &m_microphones);
    }

    ZevMeta::InfoPtr MicLevelTracking::MakeMetaInfo() const
    {
        // The marker base TraitNonTraceable adds nothing to the body; only the level travels.
        return Describe(this, "m_level", &m_level);
    }
}
