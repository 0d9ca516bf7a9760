/*
 * Assembles one end of a bridge: a local application goes into m_app, then StartManager builds the
 * manager on it with a factory for the byte transport. The two constructors differ in the
 * application, and the second is always the server side with no port to report. m_app has to be
 * set before StartManager, which dereferences it.
 */
#include "PeerSide.h"

#include "EchoApp.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <variant>

namespace DesktopPeer
{
    PeerSide::PeerSide(bool isServer, const MakeTransportFn& transport, const std::function<void(int)>& onListening)
        : m_log(ZevLogV2::RootNode(), isServer ? "Desktop" : "Host")
    {
        using OrvaneVdi::Common::IWsTransp;
        const ZevWebSock::WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0),
                                                    "desktop-peer", nullptr);
        m_app = std::make_unique<OrvaneVdi::Common::WsTranspSrv>(m_log, options, OrvaneVdi::Common::PortSet());
        m_listening = m_app->Subscribe([onListening](const IWsTransp::Event& event) {
            if (const auto* listening = std::get_if<IWsTransp::EvStartListening>(&event))
            {
                // Port 0 was asked for above, so the real port is known only from this event.
                onListening(listening->addr.Port());
            }
        });

        StartManager(isServer, transport);
    }

    PeerSide::PeerSide(const MakeTransportFn& transport) : m_log(ZevLogV2::RootNode(), "Desktop")
    {
        m_app = std::make_unique<EchoApp>(m_log);
        StartManager(true, transport);
    }

    void PeerSide::StartManager(bool isServer, const MakeTransportFn& transport)
    {
        const OrvaneVdi::Common::MngParams params{
            isServer, m_log, *m_app,
            [transport](ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& events) {
                return OrvaneVdi::Common::TranspResult{PeerVdi(), transport(legLog, events)};
            },
            nullptr, nullptr};
        m_manager = std::make_unique<OrvaneVdi::Common::Manager>(params);
    }

    PeerSide::~PeerSide()
    {
        // The manager was given a reference to *m_app, so it has to go before the application
        // does.
        m_manager.reset();
        m_listening.reset();
        m_app.reset();
    }
}
