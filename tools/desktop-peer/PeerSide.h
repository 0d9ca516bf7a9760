#pragma once
// DesktopPeer::PeerSide: one end of the bridge, built from the system's own
// code: the local WebSocket server on 127.0.0.1 with a port the system
// chooses, the bridge manager, and under it the byte transport that
// PeerTransport makes (the session transport over the wire to vc-host, or a
// TCP or shared-memory server for the standalone client).
//
// On the desktop (isServer true) this is what runs inside the virtual
// desktop; the other role plays the plug-in's side of the wire for tests
// that have no plug-in. In the role "echo" the desktop's local application
// is EchoApp, inside the program, in place of the WebSocket server.
//
// Made, used and destroyed on one message thread; onListening runs there
// with the port the WebSocket server listens on.

#include "OrvaneVdi/Common/Manager.h"
#include "OrvaneVdi/Common/WsTranspSrv.h"
#include "PeerTransport.h"

#include <functional>
#include <memory>

namespace DesktopPeer
{
    class PeerSide
    {
    public:
        PeerSide(bool isServer, const MakeTransportFn& transport, const std::function<void(int)>& onListening);
        // The desktop side with EchoApp as its local application.
        explicit PeerSide(const MakeTransportFn& transport);
        ~PeerSide();

        PeerSide(const PeerSide&) = delete;
        PeerSide& operator=(const PeerSide&) = delete;

    private:
        void StartManager(bool isServer, const MakeTransportFn& transport);

        ZevLogV2::Log m_log;
        std::unique_ptr<OrvaneVdi::Common::IWsTransp> m_app;
        Utils::NotificationHandle m_listening;
        std::unique_ptr<OrvaneVdi::Common::Manager> m_manager;
    };
}
