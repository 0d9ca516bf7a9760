#pragma once
// ControlRecorder: a host of the control client's events that writes down
// every call it gets, in order, as "<operation> <record text>" (the record's
// generic text, so each field shows), or "OnTranspStateChanged". A test may
// give it an action to run inside each request handler, to answer or throw.
// Used on one thread: the client's.

#include "MediaBridgeControl/MbcDispatch/IMbcClientEvents.h"
#include "Utils/StringUtils.h"

#include <functional>
#include <string>
#include <vector>

namespace ControlTest
{
    class ControlRecorder : public MediaBridgeControl::IMbcClientEvents
    {
    public:
        void OnTranspStateChanged() override
        {
            calls.push_back("OnTranspStateChanged");
            if (onState) onState();
        }
        void OnStreamStartData(const MediaBridgeControl::StreamStartData& r) override { Got("OnStreamStartData", r); }
        void OnStreamStopData(const MediaBridgeControl::StreamStopData& r) override { Got("OnStreamStopData", r); }
        void OnGlobalState(const MediaBridgeControl::GlobalState& r) override { Got("OnGlobalState", r); }
        void OnDtmfData(const MediaBridgeControl::DtmfData& r) override { Got("OnDtmfData", r); }
        void OnDtmfPlayer(const MediaBridgeControl::DtmfPlayer& r) override { Got("OnDtmfPlayer", r); }
        void OnDtmfDetector(const MediaBridgeControl::DtmfDetector& r) override { Got("OnDtmfDetector", r); }
        void OnSetAudioDeviceRequest(const MediaBridgeControl::SetAudioDeviceRequest& r) override
        {
            Got("OnSetAudioDeviceRequest", r);
        }
        void OnSetSpkDigitalLevel(const MediaBridgeControl::SetSpkDigitalLevel& r) override
        {
            Got("OnSetSpkDigitalLevel", r);
        }
        void OnSetMicDigitalLevel(const MediaBridgeControl::SetMicDigitalLevel& r) override
        {
            Got("OnSetMicDigitalLevel", r);
        }
        void OnDevVolume(const MediaBridgeControl::DevVolume& r) override { Got("OnDevVolume", r); }
        void OnMicLevelTrackingEnable(const MediaBridgeControl::MicLevelTrackingEnable& r) override
        {
            Got("OnMicLevelTrackingEnable", r);
        }
        void OnAgcCtrl(const MediaBridgeControl::AgcCtrl& r) override { Got("OnAgcCtrl", r); }
        void OnTestAudioDev(const MediaBridgeControl::TestAudioDev& r) override { Got("OnTestAudioDev", r); }
        void OnSpkMp3Binary(const MediaBridgeControl::SpkMp3Binary& r) override { Got("OnSpkMp3Binary", r); }

        // "<operation> <record text>", as the recorder writes it.
        static std::string Call(const std::string& operation, const ZevMeta::ObjectBase& record)
        {
            return operation + " " + Utils::WstringToUtf8(record.ToString());
        }

        std::vector<std::string> calls;
        std::function<void()> onState;                                      // run after a state notice
        std::function<void(const ZevMeta::ObjectBase& record)> onRequest;   // run inside every request handler

    private:
        void Got(const std::string& operation, const ZevMeta::ObjectBase& record)
        {
            calls.push_back(Call(operation, record));
            if (onRequest) onRequest(record);
        }
    };
}
