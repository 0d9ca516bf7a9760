/*
 * Describes an audio device for its record body, identifier first, then displayed name.
 */
#include "MediaBridgeControl/DataTypes/AudioDevice.h"

#include "MediaBridgeControl/DataTypes/Describe.h"

namespace MediaBridgeControl
{
    ZevMeta::InfoPtr AudioDevice::MakeMetaInfo() const
    {
        return Describe(this, "m_deviceId", &m_deviceId, "m_uiName", &m_uiName);
    }
}
