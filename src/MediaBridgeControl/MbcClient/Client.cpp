/*
 * Runs the media side of the control protocol over a byte transport that a factory makes. Received
 * bytes go from OnRecvData through Deliver into the protocol object, whose packet callback leads
 * through OnPacket and the dispatcher to the host's handler. Answers go the other way, through
 * DoSend and the protocol object to the transport's SendData. Transport state changes create and
 * drop the protocol object, and both paths test for its presence before they work. A handler may
 * cause such a drop while its own packet is still being handed over, so the generation number and
 * the list of retired objects keep that case in order.
 */
#include "MediaBridgeControl/MbcClient/ClientOver.h"

#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/MbProto.h"
#include "MediaBridgeControl/DataTypes/CommandLists.h"
#include "MediaBridgeControl/MbcDispatch/RequestHandlers.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"

#include <string>
#include <vector>

namespace MediaBridgeControl
{
    // A const at namespace scope is private to its file unless declared extern first; the
    // declaration in IMbcClient.h does that, so the header must stay included here.
    const ZevLogV2::Tag g_CmdTag(ZevLogV2::KnownLogLevel::User, "MbcCmd");

    namespace
    {
        // The client: the server side of the protocol. It holds a protocol
        // object only while the transport reports Connected, so every new
        // connection starts with an empty receive buffer.
        class Client : public iCore::MsgObject, public IMbcClient, public IMbcTranspEvents
        {
        public:
            Client(ZevLogV2::Log& parent, IMbcClientEvents& events)
                : m_log(parent, "Client", false, ZevLogV2::ChildrenDetach::Forbid),
                  m_events(events),
                  m_dispatcher(events, [this](const MbProtocol::Packet& packet, const ZevMeta::Object& record,
                                              const std::string& typeName) { OnDispMatch(packet, record, typeName); })
            {
                AddRequestHandlers(m_dispatcher);
            }

            // Kept apart from the constructor so that the factory gets a fully built client as its
            // events object. m_transp is set only when the factory returns, and a state or data
            // callback before that would fail the assertions below.
            void Start(const ClientTranspFactory& factory)
            {
                m_transp = factory(getMsgThread(), m_log, *this);
                if (m_transp) return;
                m_log.Add(*ZevLogV2::g_warning, "Transport is null");
                // Posted, because CreateClientOver has not returned yet: the host does not hold
                // the client whose GetState() it would ask.
                PutFunctor([this] { m_events.OnTranspStateChanged(); });
            }

            // IMbcClient

            MbcTranspState GetState() const override
            {
                if (m_transp) return m_transp->GetState();
                return MbcTranspState{TranspState::FatalError, L"Transport is null", L""};
            }

            void StopTransport() override
            {
                // false asks for no reconnection. Without a transport the call does nothing.
                if (m_transp) m_transp->Disconnect(false);
            }

            void SendError(const Error& data) override { DoSend("SendError", data); }
            void SendClientInfo(const ClientInfo& data) override { DoSend("SendClientInfo", data); }
            void SendEvent(const ClientEvent& data) override { DoSend("SendEvent", data); }
            void SendAudioDeviceListUpdate(const AudioDeviceListUpdate& data) override
            {
                DoSend("SendAudioDeviceListUpdate", data);
            }
            void SendPlatformDevLevelChaned(const DevVolume& data) override
            {
                DoSend("SendPlatformDevLevelChaned", data);
            }
            void SendMicTracking(int level) override
            {
                MicLevelTracking data;
                data.m_level = level;
                DoSend("SendMicTracking", data);
            }

            // IMbcTranspEvents

            void OnStateChanged() override
            {
                CheckContext();
                ESS_ASSERT(m_transp);
                const MbcTranspState state = m_transp->GetState();
                if (m_log.Active(ZevLogV2::g_info->Level()))
                {
                    m_log.Add(*ZevLogV2::g_info, L"transp state changed: {}", state.ToString());
                }
                if (state.state != TranspState::Connected)
                {
                    DropProto();
                }
                else if (!m_proto)
                {
                    // A repeated Connected notice does not come here: the present object stays,
                    // with whatever part of a packet it has buffered.
                    CreateProto();
                }
                // Last, so that a host that sends from inside this notice already finds the
                // protocol object of the new connection.
                m_events.OnTranspStateChanged();
            }

            void OnRecvData(const Utils::ByteArray& data) override
            {
                CheckContext();
                ESS_ASSERT(m_transp);
                if (!m_proto)
                {
                    m_log.Add(*ZevLogV2::g_warning, "ignore data with empty protocol!");
                    return;
                }
                // A count, not a flag, because a handler may lead to another OnRecvData before
                // this one returns. Nested once, it runs 1, 2, 1, 0, and the retired objects are
                // freed only at 0, when no hand-over is using them.
                ++m_delivering;
                Deliver(data);
                if (--m_delivering == 0) m_retired.clear();
            }

        private:
            using Proto = MbProtocol::MbProto<1, RequestList, RespList>;

            // A packet that fails its checks or its decoding, or whose
            // handler throws, is logged and lost; the stream goes on, and
            // the complete packets already behind it are still handed over.
            void Deliver(const Utils::ByteArray& data)
            {
                Utils::ByteArray bytes = data;
                while (m_proto)
                {
                    try
                    {
                        // A handler may drop m_proto during this call. DropProto then moves the
                        // object to m_retired, so the call goes on in a living object, and after
                        // an exception the loop condition looks at m_proto afresh.
                        m_proto->PutData(bytes);
                        return;
                    }
                    catch (const std::exception& e)
                    {
                        // The text of a refusal is built only for a log that
                        // writes it: a peer's garbage costs no more than that.
                        if (m_log.Active(ZevLogV2::g_warning->Level()))
                        {
                            m_log.Add(*ZevLogV2::g_warning, L"Incoming packet dropped: {}",
                                      Utils::ExceptionInfo(e).ToString());
                        }
                    }
                    // The bytes were already given to the protocol object, so the next round adds
                    // none and only goes on with what is buffered. If B of the packets A, B, C
                    // throws, the first round hands over A and the second C. The loop relies on
                    // PutData using up the failing packet before it throws.
                    bytes = Utils::ByteArray();
                }
            }

            void CreateProto()
            {
                // The number is captured by value in the packet callback. The first object gets 1,
                // dropping it makes the member 2 and the next object gets 3, so a late packet of
                // the first compares 1 with 3 and is skipped.
                const unsigned generation = ++m_protoGeneration;
                m_proto = std::make_unique<Proto>(
                    true, m_log,
                    [this](const Utils::ByteArray& bytes) {
                        ESS_ASSERT(m_transp);
                        m_transp->SendData(bytes);
                    },
                    [this, generation](const MbProtocol::Packet& packet) {
                        // Packets still buffered in a dropped protocol object
                        // belong to a lost connection: nobody gets them.
                        if (generation != m_protoGeneration) return true;
                        return OnPacket(packet);
                    });
            }

            // A protocol object that is handing over packets right now (the
            // transport reported a loss from inside a handler's send) goes
            // once the hand-over has returned, and hands over nothing more.
            void DropProto()
            {
                if (!m_proto) return;
                // Raised on the drop itself, not only on the next creation, so that the rest of a
                // running hand-over is skipped even if no new connection follows.
                ++m_protoGeneration;
                // The move leaves m_proto empty, so the reset below destroys the object only when
                // no hand-over is running.
                if (m_delivering > 0) m_retired.push_back(std::move(m_proto));
                m_proto.reset();
            }

            bool OnPacket(const MbProtocol::Packet& packet)
            {
                if (!m_dispatcher.Dispatch(packet))
                {
                    m_log.Add(*ZevLogV2::g_warning,
                              ("Unhandled packet: " + MbProtocol::Packet::ToString(packet.Header(), packet.Payload(),
                                                                                   packet.CommandType(), false, false))
                                  .c_str());
                }
                // An unhandled packet gets the same answer as a handled one; the log line is its
                // only trace.
                return true;
            }

            // The dispatcher calls this after the type has matched and before the host's handler,
            // so the trace of a command stands ahead of any answer the handler sends.
            void OnDispMatch(const MbProtocol::Packet& packet, const ZevMeta::Object& record, const std::string&)
            {
                if (!packet.IsQuiet() && m_log.Active(g_CmdTag.Level()))
                {
                    m_log.Add(g_CmdTag, L"got cmd {}", record.ToString());
                }
            }

            template<class T>
            void DoSend(const char* name, const T& record)
            {
                // The test is for the protocol object, not for GetState(): on a new connection,
                // records are refused until OnStateChanged has run.
                if (!m_proto)
                {
                    m_log.Add(*ZevLogV2::g_error, "'{}' is ignored due to empty protocol", name);
                    return;
                }
                // The record's text is made only for a log that writes it.
                if (m_log.Active(g_CmdTag.Level()))
                {
                    m_log.Add(g_CmdTag, L"DoSend {} Body: {}", Utils::Utf8ToWstring(name), record.ToString());
                }
                m_proto->Send(0, 0, record);
            }

            // Declared first and so destroyed last: the transport and the protocol object are both
            // given a reference to it.
            ZevLogV2::Log m_log;
            IMbcClientEvents& m_events;
            // Declared before the protocol objects, so it outlives them; their send callback uses
            // it.
            std::unique_ptr<IMbcTransp> m_transp;
            std::unique_ptr<Proto> m_proto;
            std::vector<std::unique_ptr<Proto>> m_retired;
            int m_delivering = 0;           // nested hand-overs under way
            unsigned m_protoGeneration = 0; // the current protocol object's
            RequestDispatcher m_dispatcher;
        };
    }

    std::unique_ptr<IMbcClient> CreateClientOver(ZevLogV2::Log& log, IMbcClientEvents& events,
                                                 const ClientTranspFactory& factory)
    {
        auto client = std::make_unique<Client>(log, events);
        // If the factory throws, the exception passes through here and the client is destroyed
        // with it.
        client->Start(factory);
        return client;
    }
}
