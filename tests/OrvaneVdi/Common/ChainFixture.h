#pragma once
// The whole bridge in one process, both ends of the virtual channel built
// from the system's own code:
//
//   client A -> WsTranspSrv -> Manager(false) -> MbcAdapter -> in-memory
//   channel -> MbcAdapter (server) -> Manager(true) -> WsTranspSrv -> client B
//
// Each side lives on a message thread of its own ("Plugin", "Desktop"),
// owned by that thread as the client's objects are. The clients are the
// test's (AppClients, or Node's ws peer). The configuration must be built
// first.

#include "BridgeTestKit.h"
#include "Support/LoopbackPacketChannel.h"

#include <memory>

namespace BridgeTest
{
    class ChainFixture
    {
    public:
        ChainFixture();
        ~ChainFixture();

        // Waits until both managers see the channel connected.
        bool WaitChannelUp();

        LogJournal log;
        TestSupport::LoopbackPacketChannel channel;
        ThreadHost plugin{"Plugin"};
        ThreadHost desktop{"Desktop"};
        int pluginPort = -1;     // where client A connects
        int desktopPort = -1;    // where client B connects

    private:
        class Side;

        Side* m_plugin = nullptr;     // owned by their threads
        Side* m_desktop = nullptr;
    };
}
