#pragma once
// The WebSocket ping test between two processes on this machine.
//  - WsPing::Server listens on 127.0.0.1 (a port the system chooses), sends
//    bursts of random text messages (sizes from GetConfig) to its one peer,
//    checks that every message comes back unchanged and in order, keeps the
//    round-trip times and prints "status: ..." every 10 s; a round trip above
//    250 ms prints "delay <ms>". One burst is in flight at a time, and of
//    it at most c_maxUnanswered messages wait for their echo: the rest
//    follows as echoes come, so neither side's send queue (64 messages) can
//    overflow, however large the burst.
//    Stand-alone it starts its peer itself (a second copy of the program:
//    "/entry WsSockPingClient <port>") and ends on a key press (polled every
//    100 ms) or on any failure of the peer, after printing the status.
//    Inside the plug-in (insidePlugin) it starts no peer (it logs the command
//    line for one started by hand) and never polls the console: a failing
//    peer is logged and dropped, and a later peer may connect; what the
//    dropped peer's connection still reports is ignored.
//  - WsPing::Client, the peer, connects to the port and sends every message
//    straight back; its socket's first error ends its message loop.
// A wrong or unexpected echo, a binary message or a second connection never
// ends the process: the peer is refused and reported.
//
// Each object lives on its own message thread. Stand-alone the thread owns
// it; inside the plug-in the client that makes it owns it.

#include "Utils/Random.h"
#include "Utils/StatisticElement.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/IWebSockSrvEvents.h"
#include "ZevWebSock/WebSocket.h"
#include "ZevWebSock/WebSocketSrv.h"
#include "iCore/MsgObject.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace OrvaneVdi::Extras
{
    // The peer entry's name.
    extern const char* const g_wsClientEntry;

    namespace WsPing
    {
        inline constexpr std::size_t c_maxUnanswered = 64;

        class Server : public iCore::MsgObject, public ZevWebSock::IWebSockSrvEvents, public ZevWebSock::IWebSockEvents
        {
        public:
            explicit Server(bool insidePlugin);

            void PrintStatus();

        private:
            void WsOnStartListen(ZevWebSock::WebSocketSrv& srv, const ZevNet::HostAddr& addr) override;
            void WsOnNewConnection(ZevWebSock::WebSocketSrv& srv, const ZevWebSock::WebSockHandle& handle) override;
            void WsOnServerError(ZevWebSock::WebSocketSrv& srv, const ZevWebSock::WsError& error) override;
            void WsOnConnected(ZevWebSock::WebSocket& socket) override;
            void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data) override;
            void WsOnError(ZevWebSock::WebSocket& socket, const ZevWebSock::WsError& error) override;

            // Whether the event comes from the current peer's connection. A
            // dropped peer's connection goes only once the events queued
            // before its drop have run, and they may come after the next
            // peer's connection.
            bool FromPeer(const ZevWebSock::WebSocket& socket) const;
            void StartClient(int port);
            void StartSendCycle();
            void SendBurst(unsigned peerGeneration);
            // Sends what is left of the burst while fewer than
            // c_maxUnanswered messages wait for their echo.
            void SendMore();
            void OnRecv(const std::wstring& recvData);
            // Reports a failure of the peer: stand-alone the test ends,
            // inside the plug-in the peer goes.
            void PeerFailed(const std::string& text);

            const bool m_insidePlugin;
            ZevWebSock::WebSocketSrv m_srv;
            std::unique_ptr<ZevWebSock::WebSocket> m_client;
            // Counts peers, so that a burst planned for a peer that has gone
            // does not reach the next one.
            unsigned m_peerGeneration = 0;
            Utils::Random m_random;
            Utils::StatisticElement<int, long, unsigned int> m_stat;
            std::deque<std::pair<std::uint32_t, std::wstring>> m_sendHistory;
            // Messages of the current burst not sent yet.
            unsigned m_burstLeft = 0;
        };

        class Client : public iCore::MsgObject, public ZevWebSock::IWebSockEvents
        {
        public:
            explicit Client(int port);

            static ZevWebSock::WebSockOptions SockOptions(int port);

        private:
            void WsOnConnected(ZevWebSock::WebSocket& socket) override;
            void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data) override;
            void WsOnError(ZevWebSock::WebSocket& socket, const ZevWebSock::WsError& error) override;

            ZevWebSock::WebSocket m_socket;
        };
    }
}
