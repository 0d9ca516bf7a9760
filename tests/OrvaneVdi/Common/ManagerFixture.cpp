/*
 * Builds a bridge manager with its WebSocket server on a host thread and gives tests both of its
 * ends: an application connected over a local port, and a desktop peer behind a fake channel. What
 * the application sends comes out in the fake channel's list of sent buffers, which the desktop
 * peer decodes into text lines; the other way, a record is framed by the peer, delivered to the
 * fake channel and read back as JSON from the application's journal. The manager and the fake
 * channel are touched through host.Run, whose work is done when it returns. Progress is otherwise
 * observed by polling journals.
 */
#include "ManagerFixture.h"

#include "OrvaneVdi/Common/Zlip.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"

#include <boost/json/parse.hpp>

#include <fmt/format.h>

namespace BridgeTest
{
    using MediaBridgeControl::TranspState;
    using OrvaneVdi::Common::IWsTransp;
    namespace Tunnel = OrvaneVdi::VirtChTunnel;

    DesktopPeer::DesktopPeer(bool isServer, ZevLogV2::Log& log) : m_proto(isServer, log, *this) {}

    Utils::ByteArray DesktopPeer::Frame(const Tunnel::Data& record, MbProtocol::ContextId context)
    {
        // The result is read from m_framed right after this call, so Send has to have produced the
        // whole frame by the time it returns.
        m_proto.Send(context, 0, record);
        return m_framed;
    }

    Utils::ByteArray DesktopPeer::Frame(const Tunnel::RemoteSideStatus& record, MbProtocol::ContextId context)
    {
        m_proto.Send(context, 0, record);
        return m_framed;
    }

    // The line formats are relied on elsewhere: DesktopDataIds parses the id after "Data ", and
    // tests compare whole lines such as "Data 7 back" or "Status 0 0x0". Packets of other types
    // leave no line.
    void DesktopPeer::OnPacket(const MbProtocol::Packet& packet)
    {
        if (const auto data = packet.As<Tunnel::Data>())
        {
            received.push_back(fmt::format("Data {} {}{}", data->m_id, data->m_binData.IsEmpty() ? "" : "(zlib) ",
                                           Tunnel::DataText(*data)));
        }
        else if (const auto status = packet.As<Tunnel::RemoteSideStatus>())
        {
            received.push_back(fmt::format("Status {} {:#x}", status->m_connected ? 1 : 0,
                                           std::uint32_t(packet.Header().contextToDispatch)));
        }
    }

    Tunnel::Data MakeRecord(std::int64_t id, const std::string& text, bool compressed)
    {
        Tunnel::Data record;
        record.m_id = id;
        // Just one of the two fields is filled; OnPacket marks a record as "(zlib) " when
        // m_binData is not empty.
        if (compressed)
            record.m_binData = OrvaneVdi::Common::ZlipCompress(text.data(), text.size(), boost::none, nullptr);
        else
            record.m_strData = text;
        return record;
    }

    Tunnel::RemoteSideStatus MakeStatus(bool connected)
    {
        Tunnel::RemoteSideStatus status;
        status.m_connected = connected;
        return status;
    }

    std::string SendText(std::int64_t id, const std::string& dataJsonString)
    {
        // The data goes in as it is, so it must already be JSON: id 7 with "\"back\"" gives
        // {"ver":"1.1","type":"send","id":7,"data":"back"}.
        return fmt::format(R"({{"ver":"1.1","type":"send","id":{},"data":{}}})", id, dataJsonString);
    }

    class ManagerFixture::Objects : public iCore::MsgObject
    {
    public:
        Objects() : iCore::MsgObject(OwnedByThread) {}
        ~Objects() override
        {
            // The manager was built with a reference to the server, so it has to go first.
            manager.reset();
            desktop.reset();
            srv.reset();
        }

        std::unique_ptr<OrvaneVdi::Common::WsTranspSrv> srv;
        std::unique_ptr<DesktopPeer> desktop;
        std::unique_ptr<OrvaneVdi::Common::Manager> manager;
    };

    ManagerFixture::ManagerFixture(bool isServer, const boost::optional<VdiCommon::VdiInfo>& vdi, bool withTransport)
    {
        host.Run([&] {
            m_objects = new Objects();
            // Port 0 lets the system pick a free port, which is why the constructor later reads
            // the real one from the log.
            const ZevWebSock::WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), "test",
                                                        nullptr);
            m_objects->srv = std::make_unique<OrvaneVdi::Common::WsTranspSrv>(log.Node(), options,
                                                                             OrvaneVdi::Common::PortSet());
            // The peer plays the opposite role to the manager's, as the far end of the same
            // channel.
            m_objects->desktop = std::make_unique<DesktopPeer>(!isServer, log.Node());
            desktop = m_objects->desktop.get();
            OrvaneVdi::Common::MngParams params{
                isServer, log.Node(), *m_objects->srv,
                [this, vdi, withTransport](ZevLogV2::Log&, MediaBridgeControl::IMbcTranspEvents& events) {
                    // On this path transp is not set, so the methods that go through it, such as
                    // SetChannel and FromDesktop, need a fixture with a transport.
                    if (!withTransport) return OrvaneVdi::Common::TranspResult{vdi, nullptr};
                    auto t = std::make_shared<FakeTransp>(events);
                    transp = t.get();
                    return OrvaneVdi::Common::TranspResult{vdi, t};
                },
                [this](const std::string& text) { owner.Add("text " + text); },
                [this](const OrvaneVdi::Common::MngEvent& event) {
                    owner.Add(std::holds_alternative<OrvaneVdi::Common::VdiDisc>(event) ? "event VdiDisc"
                                                                                       : "event VdiFatalErr");
                }};
            m_objects->manager = std::make_unique<OrvaneVdi::Common::Manager>(params);
        });
        const int i = WaitEntry(log.lines, "Start listening on ");
        if (i >= 0)
        {
            // The number is taken from what follows the last space of the line; if the line never
            // comes, port keeps its earlier value.
            const std::string line = log.lines.Entries()[std::size_t(i)];
            port = std::stoi(line.substr(line.rfind(' ') + 1));
        }
    }

    void ManagerFixture::DestroyManager()
    {
        host.Run([this] {
            m_objects->manager.reset();
            // The pointer does not own the transport, so it is cleared with the manager. The
            // server and the log stay, so tests can still look at what the manager's end caused.
            transp = nullptr;
        });
    }

    OrvaneVdi::Common::Manager& ManagerFixture::TheManager()
    {
        return *m_objects->manager;
    }

    ManagerFixture::~ManagerFixture()
    {
        // A thread that ended has destroyed the objects already.
        if (host.Thread().IsRunning()) host.Run([this] { delete m_objects; });
    }

    int ManagerFixture::ConnectApp()
    {
        // Counted before connecting, because the log keeps the lines of earlier connections: for a
        // second application the count is 1 here and the wait ends at 2.
        const std::size_t before = CountEntries(log.lines, "WsState: Connected");
        const int client = app.Connect(port);
        const bool reported =
            TestSupport::WaitUntil([&] { return CountEntries(log.lines, "WsState: Connected") > before; });
        const bool open = WaitEntry(app.journal, std::to_string(client) + " open") >= 0;
        return reported && open ? client : -1;
    }

    // Leaves the application with at least two messages received, one after connecting and one
    // after the desktop's status. A failed connection shows up as a failed "first state" check,
    // since no journal entry begins with "-1 text ".
    int ManagerFixture::UpWithRemoteApp(TestSupport::ChildChecks& checks)
    {
        SetChannel(TranspState::Connected);
        const int client = ConnectApp();
        checks.Expect(WaitAppMessages(client, 1), "first state");
        FromDesktop(desktop->Frame(MakeStatus(true)));
        checks.Expect(WaitAppMessages(client, 2), "remote application reported");
        return client;
    }

    void ManagerFixture::AppSends(int client, const std::string& utf8)
    {
        app.Send(client, Utils::Utf8ToWstring(utf8));
    }

    std::vector<boost::json::object> ManagerFixture::AppMessages(int client) const
    {
        std::vector<boost::json::object> res;
        // The space after the number keeps client 1 from also matching the entries of client 11.
        const std::string prefix = std::to_string(client) + " text ";
        for (const std::string& e : app.journal.Entries())
        {
            if (e.rfind(prefix, 0) != 0) continue;
            boost::system::error_code ec;
            const boost::json::value v = boost::json::parse(e.substr(prefix.size()), ec);
            if (!ec && v.is_object()) res.push_back(v.as_object());
        }
        return res;
    }

    bool ManagerFixture::WaitAppMessages(int client, std::size_t n)
    {
        // Counts from the start of the connection, so n includes messages that were there before
        // the call.
        return TestSupport::WaitUntil([&] { return AppMessages(client).size() >= n; });
    }

    std::vector<std::int64_t> ManagerFixture::AnsweredIds(int client) const
    {
        std::vector<std::int64_t> ids;
        // Journal order and repeats are kept, which lets tests check that each send was answered
        // once and in order. Errors without an id are left out.
        for (const boost::json::object& m : AppMessages(client))
            if (m.at("type") == "error" && m.contains("id_orig")) ids.push_back(m.at("id_orig").as_int64());
        return ids;
    }

    void ManagerFixture::SetChannel(TranspState state)
    {
        host.Run([&] { transp->SetState(state); });
    }

    void ManagerFixture::FromDesktop(const Utils::ByteArray& bytes)
    {
        host.Run([&] { transp->Deliver(bytes); });
    }

    std::vector<std::string> ManagerFixture::DesktopReceived()
    {
        host.Run([&] {
            // m_read remembers how far earlier calls got, so each buffer is decoded once, while
            // the returned list holds everything received so far.
            for (; m_read < transp->sent.size(); ++m_read) desktop->Read(transp->sent[m_read]);
        });
        return desktop->received;
    }

    std::size_t ManagerFixture::SentToChannel()
    {
        std::size_t n = 0;
        host.Run([&] { n = transp->sent.size(); });
        return n;
    }

    std::vector<std::int64_t> ManagerFixture::DesktopDataIds()
    {
        std::vector<std::int64_t> ids;
        for (const std::string& e : DesktopReceived())
            if (e.rfind("Data ", 0) == 0) ids.push_back(std::stoll(e.substr(5)));
        return ids;
    }
}
