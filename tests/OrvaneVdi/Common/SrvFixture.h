#pragma once
// A WsTranspSrv on a thread of its own, listening on 127.0.0.1 with a port
// of the system's choice unless told otherwise, with one subscriber that
// records the events in `events`: "listen <port>", "state 1" / "state 0" (with
// " while still connected" when Connected() says so inside the handler),
// "data <UTF-8>", "error <UTF-8>", "room", "unread <UTF-8 texts joined by
// '|'> answerable|unanswerable"; then it calls onEvent, when set (on the
// server's thread only). The configuration must be built first.

#include "BridgeTestKit.h"
#include "OrvaneVdi/Common/WsTranspSrv.h"

#include <functional>
#include <memory>

namespace BridgeTest
{
    class SrvFixture
    {
    public:
        explicit SrvFixture(const OrvaneVdi::Common::PortSet& ports = {}, int port = 0);
        ~SrvFixture();

        // Waits for the listening report; its port, or -1.
        int WaitListening();
        bool Connected();
        bool HasSendRoom();
        void Send(const std::wstring& text);

        LogJournal log;
        TestSupport::Journal events;
        std::function<void(const OrvaneVdi::Common::IWsTransp::Event&)> onEvent;
        ThreadHost host;
        std::unique_ptr<OrvaneVdi::Common::WsTranspSrv> srv;

    private:
        Utils::NotificationHandle m_subscription;
    };
}
