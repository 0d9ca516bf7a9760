/*
 * Builds the two sides of the bridge on their own message threads and joins them through one
 * in-memory channel. Each side starts a WebSocket server and then a manager, whose transport comes
 * from a factory function given in its parameters. Both log under one root, and the fixture reads
 * that journal to learn the chosen ports and to see when the channel is up. Sides are created and
 * deleted on their own threads.
 */
#include "ChainFixture.h"

#include "OrvaneVdi/Common/Manager.h"
#include "OrvaneVdi/Common/WsTranspSrv.h"
#include "Support/WaitUntil.h"
#include "VdiCommon/MbcAdapter.h"

namespace BridgeTest
{
    // One end of the bridge: its WebSocket server and its manager over an
    // adapter on one end of the channel.
    class ChainFixture::Side : public iCore::MsgObject
    {
    public:
        Side(bool isServer, ZevLogV2::Log& log, TestSupport::LoopbackPacketChannel& channel)
            : iCore::MsgObject(OwnedByThread),
              m_log(log, isServer ? "Desktop" : "Plugin")
        {
            // Port 0 lets the system pick a free port, so parallel runs do not collide; ListenPort
            // later finds the number in the log.
            const ZevWebSock::WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), "test",
                                                        nullptr);
            srv = std::make_unique<OrvaneVdi::Common::WsTranspSrv>(m_log, options, OrvaneVdi::Common::PortSet());
            iCore::MsgThread& thread = getMsgThread();
            VdiCommon::VdiInfo vdi;
            vdi.kind = ZandorAppSetup::VdiMode::VMware;
            vdi.extra = L"chain";
            OrvaneVdi::Common::MngParams params{
                isServer, m_log, *srv,
                [&thread, &channel, isServer, vdi](ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& events) {
                    std::shared_ptr<MediaBridgeControl::IMbcTransp> transp = VdiCommon::CreateTransport(
                        {thread, legLog, isServer, events, channel.Factory(isServer ? 1 : 0), 1560, true});
                    return OrvaneVdi::Common::TranspResult{vdi, transp};
                },
                nullptr, nullptr};
            manager = std::make_unique<OrvaneVdi::Common::Manager>(params);
        }

        ~Side() override
        {
            // The manager was given a reference to the server, so it is destroyed first.
            manager.reset();
            srv.reset();
        }

        ZevLogV2::Log m_log;
        std::unique_ptr<OrvaneVdi::Common::WsTranspSrv> srv;
        std::unique_ptr<OrvaneVdi::Common::Manager> manager;
    };

    namespace
    {
        int ListenPort(const TestSupport::Journal& lines, const std::string& node)
        {
            const int i = WaitEntry(lines, "T." + node + ".WsSrv|Info|Start listening on ");
            // No such line within the wait limit leaves the port at -1.
            if (i < 0) return -1;
            const std::string line = lines.Entries()[std::size_t(i)];
            // The port follows the last space: a line ending in " 40123" gives 40123.
            return std::stoi(line.substr(line.rfind(' ') + 1));
        }
    }

    ChainFixture::ChainFixture()
    {
        desktop.Run([this] { m_desktop = new Side(true, log.Node(), channel); });
        plugin.Run([this] { m_plugin = new Side(false, log.Node(), channel); });
        pluginPort = ListenPort(log.lines, "Plugin");
        desktopPort = ListenPort(log.lines, "Desktop");
    }

    ChainFixture::~ChainFixture()
    {
        // Run needs a running thread. Once the thread has stopped, its object is left alone here,
        // as the thread owns it.
        if (plugin.Thread().IsRunning()) plugin.Run([this] { delete m_plugin; });
        if (desktop.Thread().IsRunning()) desktop.Run([this] { delete m_desktop; });
    }

    bool ChainFixture::WaitChannelUp()
    {
        // Both sides write to the same journal, hence two lines.
        return TestSupport::WaitUntil([&] { return CountEntries(log.lines, "|Info|VchState: Connected") >= 2; });
    }
}
