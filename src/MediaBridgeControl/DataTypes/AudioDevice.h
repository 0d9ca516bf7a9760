#pragma once
// MediaBridgeControl::AudioDevice: one audio device as the control records
// name it, nested in requests (SetAudioDeviceRequest) and responses
// (AudioDeviceList). It is never sent alone and stands in no command list;
// inside a record body it is just its two wide texts.
//
// A plain value, used on one thread at a time.

#include "ZevMeta/ZevMetaObject.h"

#include <string>

namespace MediaBridgeControl
{
    class AudioDevice : public ZevMeta::Object
    {
    public:
        std::wstring m_deviceId;    // the identifying text, as opposed to the name shown to users
        std::wstring m_uiName;      // the name shown to users

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };
}
