// Fuzzes the media-bridge control client with what a controller's bytes
// can be. The first byte chooses the form of the rest of the input:
//  - bit 0 clear: a raw byte stream, cut into pieces of (byte >> 1) + 1;
//  - bit 0 set: a list of records, each [command][length][length bytes of
//    body], framed under valid request headers (commands above 13 stay as
//    they are), so that every request type's body reader is reached without
//    having to find a header CRC first; all in one piece.
// The host answers every request through the client's sends, and a
// controller reads each written packet back. The property: nothing crashes
// or leaves the client, and every written packet reads back as one response.
//
// One client serves the whole run: it is made on a relaxed message thread,
// and each input then reaches it from the fuzzer's thread without a hop
// between threads (a hop per input would cost more than the input itself).
// Each input starts on a new connection: the transport reports a loss and
// a new connection first, so the client reads it with a new protocol object.
//
// A refused packet costs far more than an accepted one (two exceptions and
// their texts), and an input costs about as much as the packets it holds:
// long campaigns run with -max_len=128, room for any one record of up to
// 126 body bytes or a few raw packets, at about twice the executions.

#include "MbProtocol/MbProto.h"
#include "MediaBridgeControl/DataTypes/CommandLists.h"
#include "MediaBridgeControl/MbcClient/ClientOver.h"
#include "NoStackTrace.h"
#include "Utils/DelayInit.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
    using namespace MediaBridgeControl;

    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    using ControllerProto = MbProtocol::MbProto<1, RequestList, RespList>;

    iCore::MsgThread* g_thread = nullptr;
    ZevLogV2::Log* g_log = nullptr;

    // A connected transport whose writes a controller reads back.
    class Transp : public IMbcTransp
    {
    public:
        Transp()
            : m_controller(false, *g_log, [](const Utils::ByteArray&) {},
                           [this](const MbProtocol::Packet&) {
                               ++m_read;
                               return true;
                           })
        {
        }

        void SendData(const Utils::ByteArray& data) override
        {
            const int before = m_read;
            m_controller.PutData(data);     // a refusal escapes: the client wrote a bad packet
            Require(m_read == before + 1);
        }
        MbcTranspState GetState() const override { return MbcTranspState{state, L"", L""}; }
        void Disconnect(bool) override {}

        TranspState state;

    private:
        ControllerProto m_controller;
        int m_read = 0;
    };

    // Answers every request, so that the send path runs on what was read.
    class Host : public IMbcClientEvents
    {
    public:
        IMbcClient* client = nullptr;

        void OnTranspStateChanged() override {}
        void OnStreamStartData(const StreamStartData& r) override { Text(r.m_name + r.m_localSdp + r.m_remoteSdp); }
        void OnStreamStopData(const StreamStopData& r) override { Text(r.m_name); }
        void OnGlobalState(const GlobalState& r) override { client->SendMicTracking(r.m_muted ? 1 : 0); }
        void OnDtmfData(const DtmfData& r) override { Text(r.m_digits); }
        void OnDtmfPlayer(const DtmfPlayer& r) override { Event(r.m_name, r.m_dtmf); }
        void OnDtmfDetector(const DtmfDetector& r) override { Event(r.m_name, r.m_start ? "on" : "off"); }
        void OnSetAudioDeviceRequest(const SetAudioDeviceRequest& r) override
        {
            AudioDeviceListUpdate u;
            u.m_speakers.m_devices = {r.m_speaker};
            u.m_microphones.m_devices = {r.m_microphone, r.m_speaker};
            u.m_microphones.m_input = true;
            client->SendAudioDeviceListUpdate(u);
        }
        void OnSetSpkDigitalLevel(const SetSpkDigitalLevel& r) override { client->SendMicTracking(r.m_level); }
        void OnSetMicDigitalLevel(const SetMicDigitalLevel& r) override { client->SendMicTracking(r.m_level); }
        void OnDevVolume(const DevVolume& r) override { client->SendPlatformDevLevelChaned(r); }
        void OnMicLevelTrackingEnable(const MicLevelTrackingEnable& r) override { client->SendMicTracking(r.m_enable); }
        void OnAgcCtrl(const AgcCtrl& r) override { client->SendMicTracking(r.m_enable); }
        void OnTestAudioDev(const TestAudioDev& r) override { client->SendMicTracking(r._); }
        void OnSpkMp3Binary(const SpkMp3Binary& r) override { client->SendMicTracking(static_cast<int>(r.m_data.Size())); }

    private:
        void Text(const std::string& text)
        {
            Error e;
            e.m_err.assign(text.begin(), text.end());
            client->SendError(e);
        }
        void Event(const std::string& sender, const std::string& text)
        {
            ClientEvent e;
            e.m_sender = sender;
            e.m_type = ClientEventType::DtmfDetected;
            e.m_data = {text, sender};
            client->SendEvent(e);
        }
    };

    // [command][length][body] records under valid request headers.
    Utils::ByteArray Framed(const std::uint8_t* data, std::size_t size)
    {
        // Room for the most records the input can hold, two bytes each.
        Utils::ByteArray stream(size + size / 2 * MbProtocol::HeaderSize());
        for (std::size_t offset = 0; offset + 2 <= size;)
        {
            MbProtocol::PackHeader h;
            h.req = 1;
            h.cmd = data[offset];
            h.contextToDispatch = data[offset] >> 4;
            h.version = 1;
            const std::size_t length = std::min<std::size_t>(data[offset + 1], size - offset - 2);
            std::uint8_t header[32];
            MbProtocol::WriteHeader(h, static_cast<std::uint32_t>(length), header);
            stream.Append(header, MbProtocol::HeaderSize(), true);
            stream.Append(data + offset + 2, length, true);
            offset += 2 + length;
        }
        return stream;
    }
}

namespace
{
    // The client of the run, its host and its transport.
    struct Run
    {
        Host host;
        Transp* transp = nullptr;
        IMbcTranspEvents* events = nullptr;
        std::unique_ptr<IMbcClient> client;
    };

    Run* g_run = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    Utils::DelayInitHost::Inst().DoInit();
    g_thread = std::make_unique<iCore::MsgThread>("Fuzz", Platform::Thread::NormalPriority, true,
                                                  iCore::MsgThreadRelaxed)
                   .release();
    iCore::MsgThreadFnBlocked(*g_thread, [] {
        g_log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "Fuzz", false, ZevLogV2::ChildrenDetach::Forbid)
                    .release();
        // Every packet is logged; the fuzzer measures the reading, not the log.
        g_log->SetLevel(0, true);
        g_run = new Run();     // lives for the whole run
        g_run->client = CreateClientOver(*g_log, g_run->host,
                                         [](iCore::MsgThread&, ZevLogV2::Log&, IMbcTranspEvents& events) {
                                             g_run->events = &events;
                                             auto t = std::make_unique<Transp>();
                                             g_run->transp = t.get();
                                             return t;
                                         });
        g_run->host.client = g_run->client.get();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    IMbcTranspEvents& events = *g_run->events;
    g_run->transp->state = TranspState::Disconnected;
    events.OnStateChanged();
    g_run->transp->state = TranspState::Connected;
    events.OnStateChanged();
    if (control & 1)
    {
        events.OnRecvData(Framed(data + 1, size - 1));
    }
    else
    {
        const std::size_t pieceSize = (control >> 1) + 1;
        for (std::size_t offset = 1; offset < size; offset += pieceSize)
        {
            events.OnRecvData(Utils::ByteArray(data + offset, std::min(pieceSize, size - offset)));
        }
    }
    return 0;
}
