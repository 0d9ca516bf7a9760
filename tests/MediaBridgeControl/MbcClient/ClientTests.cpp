// The control client over a scripted byte transport: its three states
// (without transport, unconnected, connected), requests reaching the host in
// order, the six sends framed as responses, and bad packets that are logged
// and dropped while the stream goes on.

#include "ClientFixture.h"
#include "MediaBridgeControl/ControlSamples.h"
#include "MbProtocol/PacketFixture.h"
#include "Support/ProcessStartup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // The start-up of this whole program (message threads need it); once per
    // program, so no other file of it registers again.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using namespace MediaBridgeControl;
    using namespace ControlTest;
    using ControlBytes::FromHex;

    class ControlClientTest : public testing::Test
    {
    protected:
        ControlClientTest()
        {
            thread.Run([&] {
                client = CreateClientOver(log.node, host, [&](iCore::MsgThread& t, ZevLogV2::Log& node,
                                                              IMbcTranspEvents& events) {
                    factoryThread = &t;
                    factoryLog = node.FullName();
                    auto tr = std::make_unique<ScriptedTransp>(events);
                    transp = tr.get();
                    return tr;
                });
                controller = std::make_unique<Controller>(log.node, [&](const Utils::ByteArray& b) {
                    wire.Append(b, true);
                });
            });
        }
        ~ControlClientTest() override
        {
            thread.Run([&] {
                client.reset();
                controller.reset();
            });
        }

        void Connect() { transp->SetState(TranspState::Connected); }

        // What the controller has sent so far, taken off the wire.
        Utils::ByteArray TakeWire()
        {
            Utils::ByteArray bytes = wire;
            wire = Utils::ByteArray();
            return bytes;
        }

        // Everything the client wrote, read by the controller.
        const std::vector<Response>& Answers()
        {
            controller->responses.clear();
            for (const Utils::ByteArray& b : transp->sent) controller->Read(b);
            transp->sent.clear();
            return controller->responses;
        }

        OwnThread thread;
        CapturedLog log;
        ControlRecorder host;
        std::unique_ptr<IMbcClient> client;
        ScriptedTransp* transp = nullptr;
        iCore::MsgThread* factoryThread = nullptr;
        std::string factoryLog;
        std::unique_ptr<Controller> controller;
        Utils::ByteArray wire;
    };

    TEST_F(ControlClientTest, FactoryGetsTheThreadTheClientsNodeAndTheClient)
    {
        thread.Run([&] {
            EXPECT_EQ(factoryThread, &thread.Thread());
            EXPECT_EQ(factoryLog, log.node.FullName() + ".Client");
            EXPECT_EQ(client->GetState().state, TranspState::Disconnected);
            EXPECT_TRUE(host.calls.empty());
        });
    }

    // All fourteen requests in one piece of the stream reach their handlers
    // in order, each traced once, whatever their context ids.
    TEST_F(ControlClientTest, RequestsReachTheHostInOrder)
    {
        thread.Run([&] {
            Connect();
            std::vector<std::string> expected = {"OnTranspStateChanged"};
            const std::vector<ControlSamples::Entry> requests = ControlSamples::Requests();
            static const char* const handlers[] = {
                "OnStreamStartData",    "OnStreamStopData",     "OnGlobalState", "OnDtmfData", "OnDtmfPlayer",
                "OnDtmfDetector",       "OnSetAudioDeviceRequest", "OnSetSpkDigitalLevel", "OnSetMicDigitalLevel",
                "OnDevVolume",          "OnMicLevelTrackingEnable", "OnAgcCtrl", "OnTestAudioDev", "OnSpkMp3Binary",
            };
            ASSERT_EQ(requests.size(), std::size(handlers));
            for (std::size_t n = 0; n < requests.size(); ++n)
            {
                const Utils::ByteArray body = ControlBytes::Body(*requests[n].sample);
                const int context = static_cast<int>(n) * 1000 - 3;
                wire.Append(PacketFixture::Frame(PacketFixture::Header(true, static_cast<int>(n), 1, context, -context),
                                                 body),
                            true);
                expected.push_back(ControlRecorder::Call(handlers[n], *requests[n].sample));
            }
            transp->Deliver(TakeWire());
            EXPECT_EQ(host.calls, expected);
            EXPECT_EQ(log.With("|MbcCmd|got cmd ").size(), requests.size());
            EXPECT_EQ(log.With("Dispatch to ").size(), requests.size());
        });
    }

    TEST_F(ControlClientTest, PacketSplitOverManyPiecesIsDispatchedOnceWhenComplete)
    {
        thread.Run([&] {
            Connect();
            StreamStopData stop;
            stop.m_name = "call-7";
            controller->Send(stop);
            controller->Send(stop);
            const Utils::ByteArray bytes = TakeWire();
            for (std::size_t i = 0; i < bytes.Size(); ++i)
            {
                transp->Deliver(Utils::ByteArray(bytes.Data() + i, 1));
                const std::size_t expected = 1 + (i + 1) / (bytes.Size() / 2);
                ASSERT_EQ(host.calls.size(), expected) << "after byte " << i;
            }
            EXPECT_EQ(host.calls.back(), ControlRecorder::Call("OnStreamStopData", stop));
        });
    }

    // Each send writes one response packet: the record's position in the
    // response list, the request mark clear, contexts 0 and 0, version 1.
    TEST_F(ControlClientTest, SendsAreFramedAsResponses)
    {
        thread.Run([&] {
            Connect();
            const std::vector<ControlSamples::Entry> responses = ControlSamples::Responses();
            client->SendError(static_cast<const Error&>(*responses[0].sample));
            client->SendClientInfo(static_cast<const ClientInfo&>(*responses[1].sample));
            client->SendEvent(static_cast<const ClientEvent&>(*responses[2].sample));
            client->SendAudioDeviceListUpdate(static_cast<const AudioDeviceListUpdate&>(*responses[3].sample));
            client->SendPlatformDevLevelChaned(static_cast<const DevVolume&>(*responses[4].sample));
            client->SendMicTracking(7);

            const std::vector<Response>& got = Answers();
            ASSERT_EQ(got.size(), 6u);
            for (std::size_t n = 0; n < got.size(); ++n)
            {
                SCOPED_TRACE(n);
                EXPECT_EQ(got[n].header.req, 0);
                EXPECT_EQ(got[n].header.cmd, static_cast<int>(n));
                EXPECT_EQ(got[n].header.contextToDispatch, 0);
                EXPECT_EQ(got[n].header.contextToReply, 0);
                EXPECT_EQ(got[n].header.version, 1);
                EXPECT_EQ(got[n].cmdType, responses[n].type.name());
            }
            for (std::size_t n = 0; n < 5; ++n) EXPECT_EQ(got[n].record->ToString(), responses[n].sample->ToString());
            EXPECT_EQ(boost::dynamic_pointer_cast<MicLevelTracking>(got[5].record)->m_level, 7);

            // Every send is traced; the quiet level report has no "Sending " line.
            const std::vector<std::string> sending = log.With(".Client.proto|");
            EXPECT_EQ(std::count_if(sending.begin(), sending.end(),
                                    [](const std::string& l) { return l.find("Sending ") != std::string::npos; }),
                      5);
            for (const char* op : {"SendError", "SendClientInfo", "SendEvent", "SendAudioDeviceListUpdate",
                                   "SendPlatformDevLevelChaned", "SendMicTracking"})
            {
                EXPECT_EQ(log.With(std::string("|MbcCmd|DoSend ") + op + " Body: ").size(), 1u) << op;
            }
        });
    }

    // The host answers from inside its handler; the answer goes out at once.
    TEST_F(ControlClientTest, HostAnswersFromInsideItsHandler)
    {
        thread.Run([&] {
            Connect();
            host.onRequest = [&](const ZevMeta::ObjectBase&) {
                Error e;
                e.m_err = L"busy";
                client->SendError(e);
            };
            controller->Send(DtmfData());
            controller->Send(AgcCtrl());
            transp->Deliver(TakeWire());
            const std::vector<Response>& got = Answers();
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[1].header.cmd, 0);
            EXPECT_EQ(boost::dynamic_pointer_cast<Error>(got[1].record)->m_err, L"busy");
        });
    }

    TEST_F(ControlClientTest, NothingGoesOutOrComesInBeforeConnected)
    {
        thread.Run([&] {
            client->SendError(Error());
            client->SendMicTracking(1);
            EXPECT_TRUE(transp->sent.empty());
            EXPECT_EQ(log.With("|Error|'SendError' is ignored due to empty protocol").size(), 1u);
            EXPECT_EQ(log.With("|Error|'SendMicTracking' is ignored due to empty protocol").size(), 1u);

            controller->Send(AgcCtrl());
            transp->Deliver(TakeWire());
            EXPECT_TRUE(host.calls.empty());
            EXPECT_EQ(log.With("|Warning|ignore data with empty protocol!").size(), 1u);

            // Nothing was kept for later either.
            Connect();
            EXPECT_TRUE(transp->sent.empty());
            EXPECT_EQ(host.calls, std::vector<std::string>{"OnTranspStateChanged"});
        });
    }

    // A repeated Connected keeps the protocol object and its half packet;
    // a loss drops it, so the next connection starts clean.
    TEST_F(ControlClientTest, ConnectionChangesKeepOrDropTheHalfPacket)
    {
        thread.Run([&] {
            StreamStopData stop;
            stop.m_name = "s";
            controller->Send(stop);
            const Utils::ByteArray packet = TakeWire();
            const Utils::ByteArray head(packet.Data(), 10);
            const Utils::ByteArray tail(packet.Data() + 10, packet.Size() - 10);

            Connect();
            transp->Deliver(head);
            Connect();
            transp->Deliver(tail);
            EXPECT_EQ(host.calls, (std::vector<std::string>{"OnTranspStateChanged", "OnTranspStateChanged",
                                                            ControlRecorder::Call("OnStreamStopData", stop)}));

            host.calls.clear();
            transp->Deliver(head);      // lost with the connection
            transp->SetState(TranspState::Disconnected);
            Connect();
            transp->Deliver(packet);
            EXPECT_EQ(host.calls, (std::vector<std::string>{"OnTranspStateChanged", "OnTranspStateChanged",
                                                            ControlRecorder::Call("OnStreamStopData", stop)}));
            EXPECT_EQ(log.With("|Info|transp state changed: Disconnected").size(), 1u);
            EXPECT_EQ(log.With("|Info|transp state changed: Connected").size(), 3u);
        });
    }

    TEST_F(ControlClientTest, StopTransportAsksForADisconnectWithoutRestart)
    {
        thread.Run([&] {
            Connect();
            client->StopTransport();
            EXPECT_EQ(transp->disconnects, std::vector<bool>{false});
            // The protocol stays until the transport reports the change.
            client->SendError(Error());
            EXPECT_EQ(transp->sent.size(), 1u);
            transp->SetState(TranspState::FatalError);
            client->SendError(Error());
            EXPECT_EQ(transp->sent.size(), 1u);
            EXPECT_EQ(client->GetState().state, TranspState::FatalError);
        });
    }

    // A packet that fails a check or its decoding, or whose handler throws,
    // is logged once and lost; the packets behind it in the same piece are
    // still handed over, and the process goes on.
    TEST_F(ControlClientTest, BadPacketsAreDroppedAndTheStreamGoesOn)
    {
        thread.Run([&] {
            Connect();
            using PacketFixture::Frame;
            using PacketFixture::Header;
            const Utils::ByteArray stopBody = ControlBytes::Body(StreamStopData());
            const std::vector<Utils::ByteArray> bad = {
                Frame(Header(false, 1), stopBody),                 // flagged as a response
                Frame(Header(true, 1, 2), stopBody),               // version 2
                Frame(Header(true, 14), stopBody),                 // no such request
                Frame(Header(true, -1), stopBody),                 // no such request
                Frame(Header(true, 7), FromHex("0A A0")),          // a text where the level belongs
                Frame(Header(true, 1), FromHex("0A A1 61 00")),    // a byte left over
                Frame(Header(true, 13), FromHex("0C CE FF FF FF FF A1 00")),   // a size far beyond the body
            };
            StreamStopData good;
            good.m_name = "good";
            controller->Send(good);
            const Utils::ByteArray goodPacket = TakeWire();

            std::vector<Utils::ByteArray> stream = {goodPacket};
            for (const Utils::ByteArray& b : bad) stream.insert(stream.end(), {b, goodPacket});
            host.calls.clear();
            transp->Deliver(PacketFixture::Join(stream));

            const std::string ok = ControlRecorder::Call("OnStreamStopData", good);
            EXPECT_EQ(host.calls, std::vector<std::string>(bad.size() + 1, ok));
            EXPECT_EQ(log.With("|Warning|Incoming packet dropped: ").size(), bad.size());

            // A host that throws loses only its own packet.
            int n = 0;
            host.onRequest = [&](const ZevMeta::ObjectBase&) {
                if (n++ == 0) throw std::runtime_error("host failed");
            };
            host.calls.clear();
            transp->Deliver(PacketFixture::Join({goodPacket, goodPacket}));
            EXPECT_EQ(host.calls, std::vector<std::string>(2, ok));
            EXPECT_EQ(n, 2);
            EXPECT_EQ(log.With("host failed").size(), 1u);

            // A header whose CRC fails leaves the stream without framing: what
            // follows on this connection is refused, and the next connection
            // starts clean.
            Utils::ByteArray corrupt = Frame(Header(true, 1), stopBody);
            corrupt.Data()[3] ^= 0x40;
            host.calls.clear();
            transp->Deliver(PacketFixture::Join({corrupt, goodPacket}));
            EXPECT_TRUE(host.calls.empty());
            EXPECT_NE(log.With("CRC code mismatch").size(), 0u);
            transp->SetState(TranspState::Disconnected);
            Connect();
            transp->Deliver(goodPacket);
            EXPECT_EQ(host.calls.back(), ok);
        });
    }

    // The transport reports a loss from inside a write that a handler made:
    // the protocol object that is reading goes only after it has returned,
    // and the packets behind are not handed over on the lost connection.
    TEST_F(ControlClientTest, LossReportedInsideAHandlersSendIsSafe)
    {
        thread.Run([&] {
            Connect();
            host.onRequest = [&](const ZevMeta::ObjectBase&) { client->SendMicTracking(3); };
            transp->lossOnSend = true;
            controller->Send(AgcCtrl());
            controller->Send(AgcCtrl());
            transp->Deliver(TakeWire());
            EXPECT_EQ(host.calls, (std::vector<std::string>{"OnTranspStateChanged",
                                                            ControlRecorder::Call("OnAgcCtrl", AgcCtrl()),
                                                            "OnTranspStateChanged"}));
            EXPECT_EQ(transp->sent.size(), 1u);
            transp->lossOnSend = false;
            Connect();
            controller->Send(AgcCtrl());
            transp->Deliver(TakeWire());
            EXPECT_EQ(host.calls.back(), ControlRecorder::Call("OnAgcCtrl", AgcCtrl()));
        });
    }

    TEST(ControlClientWithoutTransport, ReportsFatalErrorOnceAfterCreation)
    {
        OwnThread thread;
        CapturedLog log;
        ControlRecorder host;
        std::unique_ptr<IMbcClient> client;
        thread.Run([&] {
            client = CreateClientOver(log.node, host, [](iCore::MsgThread&, ZevLogV2::Log&, IMbcTranspEvents&) {
                return std::unique_ptr<IMbcTransp>();
            });
            EXPECT_TRUE(host.calls.empty());    // not before CreateClient has returned
            EXPECT_EQ(log.With(".Client|Warning|Transport is null").size(), 1u);
        });
        thread.Run([&] {
            EXPECT_EQ(host.calls, std::vector<std::string>{"OnTranspStateChanged"});
            const MbcTranspState state = client->GetState();
            EXPECT_EQ(state.state, TranspState::FatalError);
            EXPECT_EQ(state.text, L"Transport is null");
            EXPECT_EQ(state.details, L"");
            client->StopTransport();
            client->SendEvent(ClientEvent());
            EXPECT_EQ(log.With("|Error|'SendEvent' is ignored due to empty protocol").size(), 1u);
            client.reset();
        });
        thread.Run([] {});
        EXPECT_EQ(host.calls.size(), 1u);
    }

    // A client destroyed before its posted notice runs leaves nothing behind.
    TEST(ControlClientWithoutTransport, DestroyedBeforeTheNoticeRuns)
    {
        OwnThread thread;
        CapturedLog log;
        ControlRecorder host;
        thread.Run([&] {
            auto client = CreateClientOver(log.node, host, [](iCore::MsgThread&, ZevLogV2::Log&, IMbcTranspEvents&) {
                return std::unique_ptr<IMbcTransp>();
            });
        });
        thread.Run([] {});
        EXPECT_TRUE(host.calls.empty());
    }
}
