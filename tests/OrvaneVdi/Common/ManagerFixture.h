#pragma once
// A bridge manager with its real WebSocket side (a WsTranspSrv and clients
// standing for the local application) and a scripted channel side:
//  - FakeTransp: the virtual-channel byte transport, with a state the test
//    sets and the bytes the manager sent; it keeps the flow-control
//    contract: it has room for `window` sends until the test drains it, and
//    while paused it holds what the desktop delivers and records the calls;
//  - DesktopPeer: the other end of the tunnel, built from the tunnel's own
//    protocol on the other side; it frames records for the manager and
//    reads what the manager sent, as entries "Data <id> <text>" and
//    "Status <0|1> <context in hex>".
// Everything lives on one thread (host); the test calls through Run and the
// helpers. The configuration must be built first.

#include "BridgeTestKit.h"
#include "OrvaneVdi/Common/Manager.h"
#include "OrvaneVdi/Common/TunnelText.h"
#include "OrvaneVdi/Common/WsTranspSrv.h"

#include <boost/json/object.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace BridgeTest
{
    class FakeTransp : public MediaBridgeControl::IMbcTransp
    {
    public:
        explicit FakeTransp(MediaBridgeControl::IMbcTranspEvents& events) : m_events(events) {}

        void SendData(const Utils::ByteArray& data) override
        {
            sent.push_back(data);
            sentAt.push_back(std::chrono::steady_clock::now());
            ++inFlight;
        }
        MediaBridgeControl::MbcTranspState GetState() const override { return state; }
        void Disconnect(bool) override {}
        bool HasSendRoom() const override { return inFlight < window; }
        void PauseRecv(bool p) override
        {
            pauses.push_back(p);
            paused = p;
            while (!paused && !held.empty())
            {
                const Utils::ByteArray bytes = held.front();
                held.erase(held.begin());
                m_events.OnRecvData(bytes);
            }
        }

        // Room for w sends in flight from now on; the owner hears of room
        // when there was none before and is now.
        void Resize(std::size_t w)
        {
            const bool wasFull = !HasSendRoom();
            window = w;
            if (wasFull && HasSendRoom()) m_events.OnSendRoom();
        }

        // Everything sent so far has left: room again.
        void Drain()
        {
            const bool wasFull = !HasSendRoom();
            inFlight = 0;
            if (wasFull) m_events.OnSendRoom();
        }

        bool ReportsSendDone() const override { return reportsSendDone; }
        void AbandonSends() override
        {
            if (onAbandon) onAbandon();
        }
        // Tells the owner what became of its oldest sends (rule 12).
        void SendDone(std::size_t written, std::size_t lost) { m_events.OnSendDone(written, lost); }

        // Changes the state and tells the owner, as a transport does.
        void SetState(MediaBridgeControl::TranspState s)
        {
            state.state = s;
            m_events.OnStateChanged();
        }
        void Deliver(const Utils::ByteArray& bytes)
        {
            if (paused)
                held.push_back(bytes);
            else
                m_events.OnRecvData(bytes);
        }

        MediaBridgeControl::MbcTranspState state{MediaBridgeControl::TranspState::Disconnected, L"", L"stats"};
        std::vector<Utils::ByteArray> sent;
        std::vector<std::chrono::steady_clock::time_point> sentAt;
        std::size_t window = std::size_t(-1);
        std::size_t inFlight = 0;
        bool paused = false;
        std::vector<bool> pauses;                   // every PauseRecv, in order
        std::vector<Utils::ByteArray> held;         // deliveries kept while paused
        bool reportsSendDone = false;
        std::function<void()> onAbandon;            // what AbandonSends does

    private:
        MediaBridgeControl::IMbcTranspEvents& m_events;
    };

    class DesktopPeer : public OrvaneVdi::VirtChTunnel::IOwner
    {
    public:
        DesktopPeer(bool isServer, ZevLogV2::Log& log);

        // One framed packet of a record, with the given contextToDispatch.
        Utils::ByteArray Frame(const OrvaneVdi::VirtChTunnel::Data& record, MbProtocol::ContextId context = 0);
        Utils::ByteArray Frame(const OrvaneVdi::VirtChTunnel::RemoteSideStatus& record,
                               MbProtocol::ContextId context = 0);
        // Reads bytes the manager sent.
        void Read(const Utils::ByteArray& bytes) { m_proto.PutData(bytes); }

        void OnPacket(const MbProtocol::Packet& packet) override;
        void Send(const Utils::ByteArray& packet) override { m_framed = packet; }

        std::vector<std::string> received;

    private:
        Utils::ByteArray m_framed;
        OrvaneVdi::VirtChTunnel::VirtChProto m_proto;
    };

    // A tunnel Data record.
    OrvaneVdi::VirtChTunnel::Data MakeRecord(std::int64_t id, const std::string& text, bool compressed = false);
    // A RemoteSideStatus record.
    OrvaneVdi::VirtChTunnel::RemoteSideStatus MakeStatus(bool connected);

    class ManagerFixture
    {
    public:
        // isServer: which side the manager plays; vdi: what the factory
        // reports; withTransport false: the factory makes no transport.
        explicit ManagerFixture(bool isServer = false, const boost::optional<VdiCommon::VdiInfo>& vdi = boost::none,
                                bool withTransport = true);
        ~ManagerFixture();

        void Run(const std::function<void()>& fn) { host.Run(fn); }

        // Connects a new application client and waits until both ends see
        // the connection; the client's number, or -1 when it was not reported.
        int ConnectApp();
        // The channel up, an application connected (its number) and the
        // remote one reported to it; what failed goes to checks.
        int UpWithRemoteApp(TestSupport::ChildChecks& checks);
        // A JSON text from the application.
        void AppSends(int client, const std::string& utf8);
        // The messages client received so far, parsed.
        std::vector<boost::json::object> AppMessages(int client) const;
        // Waits until client has received at least n messages.
        bool WaitAppMessages(int client, std::size_t n);
        // The "id_orig" of every "error" client received so far, in order.
        std::vector<std::int64_t> AnsweredIds(int client) const;

        void SetChannel(MediaBridgeControl::TranspState state);
        // The desktop sends bytes (one delivery).
        void FromDesktop(const Utils::ByteArray& bytes);
        // The packets the manager handed to the channel's transport so far.
        std::size_t SentToChannel();
        // What the desktop received so far (the manager's sends, decoded).
        std::vector<std::string> DesktopReceived();
        // The ids of the Data records among them, in order.
        std::vector<std::int64_t> DesktopDataIds();
        // Destroys the manager alone; the WebSocket server and its clients stay.
        void DestroyManager();
        // The manager, to call on the host's thread (or, to show that it
        // refuses, on another).
        OrvaneVdi::Common::Manager& TheManager();

        LogJournal log;
        TestSupport::Journal owner;     // "text <...>" and "event VdiDisc|VdiFatalErr"
        ThreadHost host;
        AppClients app;
        FakeTransp* transp = nullptr;
        DesktopPeer* desktop = nullptr;
        int port = -1;

    private:
        // The objects under test, owned by the thread as the client's are:
        // a manager that ends its thread is destroyed there.
        class Objects;

        Objects* m_objects = nullptr;
        std::size_t m_read = 0;
    };

    // A "send" message text.
    std::string SendText(std::int64_t id, const std::string& dataJsonString);
}
