#include "PeerSide.h"

#include "VdiCommon/MbcAdapter.h"
#include "VdiCommon/VdiServer.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <variant>

namespace DesktopPeer
{
    namespace
    {
        using OrvaneVdi::Common::IWsTransp;

        VdiCommon::VdiInfo PeerVdi()
        {
            VdiCommon::VdiInfo vdi;
            vdi.kind = ZandorAppSetup::VdiMode::VMware;
            vdi.extra = L"desktop-peer";
            return vdi;
        }
    }

    PeerSide::PeerSide(bool isServer, const VdiCommon::CreateChannelFn& channel,
                       const std::function<void(int)>& onListening)
        : m_log(ZevLogV2::RootNode(), isServer ? "Desktop" : "Host")
    {
        const ZevWebSock::WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0),
                                                    "desktop-peer", nullptr);
        m_srv = std::make_unique<OrvaneVdi::Common::WsTranspSrv>(m_log, options, OrvaneVdi::Common::PortSet());
        m_listening = m_srv->Subscribe([onListening](const IWsTransp::Event& event) {
            if (const auto* listening = std::get_if<IWsTransp::EvStartListening>(&event))
            {
                onListening(listening->addr.Port());
            }
        });

        iCore::MsgThread& thread = m_srv->getMsgThread();
        const VdiCommon::TranspCreationFunc channelServer = [channel](const VdiCommon::LlEnvToCreate& env) {
            return VdiCommon::CreateLowLevelTransport(
                {env.m_thread, env.m_log, env.m_events, [] { return boost::make_optional(PeerVdi()); }, channel});
        };
        const OrvaneVdi::Common::MngParams params{
            isServer, m_log, *m_srv,
            [&thread, channelServer, isServer](ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& events) {
                std::shared_ptr<MediaBridgeControl::IMbcTransp> transp = VdiCommon::CreateTransport(
                    {thread, legLog, isServer, events, channelServer, boost::none, true});
                return OrvaneVdi::Common::TranspResult{PeerVdi(), transp};
            },
            nullptr, nullptr};
        m_manager = std::make_unique<OrvaneVdi::Common::Manager>(params);
    }

    PeerSide::~PeerSide()
    {
        m_manager.reset();
        m_listening.reset();
        m_srv.reset();
    }
}
