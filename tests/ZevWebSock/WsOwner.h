#pragma once
// WsTest::WsOwner: the owner of WebSocket servers and connections in the
// tests. It lives on a message thread of its own (WsTest::OwnerThread) and
// records every event it gets, in order, with a check that it arrived on
// that thread; servers' new connections are adopted at once (or, when told,
// their handles are kept without adoption), with the flow's bounds in
// `limits` (the library's defaults unless a test sets them first). Every call to the WebSocket
// objects goes through On(), which runs it on the owner's thread and waits.
//
// Entries of the journal:
//   "listen <port>", "server error <type>", "new connection",
//   "connected", "data text <bytes>" / "data bin <bytes>", "error <type>",
//   "send room"
// and the values behind them in the vectors (read on the test thread only
// after the journal has shown them).

#include "Support/Journal.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/IWebSockSrvEvents.h"
#include "ZevWebSock/WebSocket.h"
#include "ZevWebSock/WebSocketSrv.h"
#include "iCore/MsgThread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace WsTest
{
    class WsOwner : public ZevWebSock::IWebSockEvents, public ZevWebSock::IWebSockSrvEvents
    {
    public:
        WsOwner();
        ~WsOwner() override;

        // Runs fn on the owner's thread and waits for it.
        void On(const std::function<void()>& fn);

        // A server on 127.0.0.1 with a port of the system's choice; waits
        // for it to listen and returns the port.
        int StartServer();
        // A client to ws://127.0.0.1:<port><target-less options>.
        ZevWebSock::WebSocket& Connect(const ZevWebSock::WebSockOptions& options);
        // The n-th adopted server-side connection (0 first).
        ZevWebSock::WebSocket& Accepted(std::size_t n);
        void Send(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data);
        int State(ZevWebSock::WebSocket& socket);
        // The received message `fromEnd` places before the last (0: the
        // last), read on the owner's thread: later messages may arrive
        // meanwhile.
        ZevWebSock::WsData Received(std::size_t fromEnd = 0);

        // Waits for the next entry that starts with prefix, after the last
        // one returned; false (and a test failure) after ms.
        bool WaitFor(const std::string& prefix, int ms = 30000);

        TestSupport::Journal journal;
        bool adopt = true;
        ZevWebSock::WebSockLimits limits;
        std::vector<ZevWebSock::WsData> received;
        std::vector<ZevWebSock::WsError> errors;
        std::vector<ZevNet::HostAddr> listened;
        std::vector<ZevWebSock::WebSockHandle> keptHandles;
        std::unique_ptr<ZevWebSock::WebSocketSrv> server;
        std::vector<std::unique_ptr<ZevWebSock::WebSocket>> accepted;
        std::vector<std::unique_ptr<ZevWebSock::WebSocket>> clients;

        void WsOnConnected(ZevWebSock::WebSocket& socket) override;
        void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data) override;
        void WsOnError(ZevWebSock::WebSocket& socket, const ZevWebSock::WsError& error) override;
        void WsOnSendRoom(ZevWebSock::WebSocket& socket) override;
        void WsOnStartListen(ZevWebSock::WebSocketSrv& srv, const ZevNet::HostAddr& addr) override;
        void WsOnNewConnection(ZevWebSock::WebSocketSrv& srv, const ZevWebSock::WebSockHandle& handle) override;
        void WsOnServerError(ZevWebSock::WebSocketSrv& srv, const ZevWebSock::WsError& error) override;

    private:
        void Record(const std::string& entry);

        std::unique_ptr<iCore::MsgThread> m_thread;
        std::size_t m_cursor = 0;
    };

    // Options of a client to 127.0.0.1:port.
    ZevWebSock::WebSockOptions LoopbackOptions(int port);
    // Text and binary messages holding Pattern(size).
    ZevWebSock::WsData PatternText(std::size_t size);
    ZevWebSock::WsData PatternBinary(std::size_t size);
    // The UTF-8 bytes of a message (text) or its bytes (binary).
    std::string Bytes(const ZevWebSock::WsData& data);
}
