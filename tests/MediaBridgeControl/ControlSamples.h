/*
 * Builds two tables, Requests() and Responses(), whose entries pair a record type with a filled
 * sample and the field names expected for it. An entry's position is its command number: the list
 * test walks a table by index and compares each index with the number the real command list gives
 * that type. Moving an entry therefore changes what is expected of those after it. Both functions
 * build new records on each call, so tests that alter a sample do not affect one another.
 */
#pragma once
// One record of every control type, each field set away from its default,
// in the order of its command list, with the field names its description
// must list. Shared by the record, dispatch and client tests.

#include "MediaBridgeControl/ControlBytes.h"
#include "MediaBridgeControl/DataTypes/Requests.h"
#include "MediaBridgeControl/DataTypes/Responses.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace ControlSamples
{
    using namespace MediaBridgeControl;
    using ControlBytes::FromHex;

    // The type is kept beside the sample so that a test can compare it with the dynamic type of a
    // rebuilt record, which is known there only through its base class.
    struct Entry
    {
        // Refers to a typeid result, which lives until the program ends. A reference member also
        // means an Entry can be copied but not assigned.
        const std::type_info& type;
        std::shared_ptr<ZevMeta::ObjectBase> sample;   // every field set away from its default
        std::string fields;                            // the description's field names
    };

    // T is named by the caller and F is deduced, so a generic lambda receives a T& and can set its
    // fields directly. The result is returned as a base pointer, but the object stays a T.
    template<class T, class F>
    std::shared_ptr<ZevMeta::ObjectBase> Sample(F fill)
    {
        auto r = std::make_shared<T>();
        fill(*r);
        return r;
    }

    inline AudioDevice Device(const std::wstring& id, const std::wstring& name)
    {
        AudioDevice d;
        d.m_deviceId = id;
        d.m_uiName = name;
        return d;
    }

    // Used in both tables, as request 9 and as response 4, so the two bodies can be compared byte
    // for byte. 0.25 has an exact binary form and survives the round trip unchanged.
    inline DevVolume Volume()
    {
        DevVolume r;
        r.m_deviceType = -7;
        r.m_deviceName = L"Speakers \u0416";
        r.m_deviceVolume = 0.25f;
        return r;
    }

    // The list test first requires equal sizes, so a request added to RequestList needs an entry
    // here at the same position.
    inline std::vector<Entry> Requests()
    {
        return {
            {typeid(StreamStartData), Sample<StreamStartData>([](auto& r) {
                 r.m_name = "call-1";
                 r.m_localSdp = "v=0 local";
                 // A length of 300 does not fit in one byte, so this text needs a longer length
                 // header than the short ones around it.
                 r.m_remoteSdp = std::string(300, 's');
             }),
             "m_name m_localSdp m_remoteSdp"},
            {typeid(StreamStopData), Sample<StreamStopData>([](auto& r) { r.m_name = "call-1"; }), "m_name"},
            {typeid(GlobalState), Sample<GlobalState>([](auto& r) { r.m_micTrackiinkEnabled = true; }),
             "m_muted m_micTrackiinkEnabled"},
            {typeid(DtmfData), Sample<DtmfData>([](auto& r) {
                 r.m_streamName = "s";
                 r.m_digits = "12#";
             }),
             "m_streamName m_digits"},
            {typeid(DtmfPlayer), Sample<DtmfPlayer>([](auto& r) {
                 r.m_name = "p";
                 r.m_dtmf = "*0";
                 r.m_withOffset = true;
             }),
             "m_name m_dtmf m_withOffset"},
            {typeid(DtmfDetector), Sample<DtmfDetector>([](auto& r) {
                 r.m_name = "d";
                 r.m_start = true;
             }),
             "m_name m_start"},
            {typeid(SetAudioDeviceRequest), Sample<SetAudioDeviceRequest>([](auto& r) {
                 r.m_microphone = Device(L"mic-id", L"Microphone");
                 r.m_speaker = Device(L"spk-id", L"Speaker \u00E9");
             }),
             "m_microphone m_speaker"},
            {typeid(SetSpkDigitalLevel), Sample<SetSpkDigitalLevel>([](auto& r) { r.m_level = -33; }), "m_level"},
            {typeid(SetMicDigitalLevel), Sample<SetMicDigitalLevel>([](auto& r) { r.m_level = 65536; }), "m_level"},
            {typeid(DevVolume), std::make_shared<DevVolume>(Volume()), "m_deviceType m_deviceName m_deviceVolume"},
            {typeid(MicLevelTrackingEnable), Sample<MicLevelTrackingEnable>([](auto& r) { r.m_enable = true; }),
             "m_enable"},
            {typeid(AgcCtrl), Sample<AgcCtrl>([](auto& r) { r.m_enable = true; }), "m_enable"},
            {typeid(TestAudioDev), Sample<TestAudioDev>([](auto& r) { r._ = true; }), "_"},
            {typeid(SpkMp3Binary), Sample<SpkMp3Binary>([](auto& r) { r.m_data = FromHex("49 44 33 04 00"); }),
             "m_data"},
        };
    }

    // MicLevelTracking, at position 5, is the one type the list test expects to be quiet.
    inline std::vector<Entry> Responses()
    {
        return {
            {typeid(Error), Sample<Error>([](auto& r) { r.m_err = L"no device"; }), "m_err"},
            {typeid(ClientInfo), Sample<ClientInfo>([](auto& r) {
                 r.m_jsonInfo = L"{\"v\":1}";
                 r.m_ringtonExists = true;
             }),
             "m_jsonInfo m_ringtonExists"},
            {typeid(ClientEvent), Sample<ClientEvent>([](auto& r) {
                 r.m_sender = "dtmf";
                 r.m_type = ClientEventType::DtmfOffsPlayCompleted;
                 r.m_data = {"1", "", "23"};
             }),
             "m_sender m_type m_data"},
            {typeid(AudioDeviceListUpdate), Sample<AudioDeviceListUpdate>([](auto& r) {
                 // The two lists differ in length, input flag and default, so a mix-up of speakers
                 // and microphones would show in the bytes.
                 r.m_speakers.m_devices = {Device(L"a", L"A"), Device(L"b", L"B")};
                 r.m_speakers.m_default = 1;
                 r.m_microphones.m_devices = {Device(L"m", L"M")};
                 r.m_microphones.m_input = true;
                 r.m_microphones.m_default = -1;
             }),
             "m_speakers m_microphones"},
            {typeid(DevVolume), std::make_shared<DevVolume>(Volume()), "m_deviceType m_deviceName m_deviceVolume"},
            {typeid(MicLevelTracking), Sample<MicLevelTracking>([](auto& r) { r.m_level = 300; }), "m_level"},
        };
    }

}
