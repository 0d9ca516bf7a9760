/*
 * Measures round trips over a local WebSocket as a loop of message-thread events. A connected peer
 * plans a burst, SendBurst picks its size, SendMore sends texts until the window of unanswered
 * ones is full, and an echo that OnRecv accepts refills the window or, once nothing is left, plans
 * the next burst. The queue of sent texts and the count still to send are the state these steps
 * share. Peer events pass FromPeer and a delayed burst carries its peer's generation, since both
 * can outlast that peer. The other side simply returns what it gets.
 */
#include "OrvaneVdi/Extras/WsSockPing.h"

#include "OrvaneVdi/Extras/WsPingConfig.h"
#include "OrvaneVdi/Extras/WsPingLog.h"
#include "Platform/PlatformConsole.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformTime.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

#include <QProcessEnvironment>

#include <fmt/format.h>

namespace OrvaneVdi::Extras
{
    const char* const g_wsClientEntry = "WsSockPingClient";

    namespace WsPing
    {
        namespace
        {
            constexpr std::uint32_t c_delayReportMs = 250;
        }

        // Port 0 leaves the choice of port to the system, so the number to pass on is known only
        // when WsOnStartListen brings the address.
        Server::Server(bool insidePlugin)
            : iCore::MsgObject(insidePlugin ? OwnedByCreator : OwnedByThread),
              m_insidePlugin(insidePlugin),
              m_srv(*this, ZevWebSock::WebSockSrvOptions(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), "", {})),
              m_stat("", "")
        {
            const WsPingCfg cfg = GetConfig();
            LogNode().Add(*ZevLogV2::g_info, "WsPingCfg, cntMin: {}, cntMax: {}, lenMin: {}, lenMax: {}", cfg.cntMin,
                          cfg.cntMax, cfg.lenMin, cfg.lenMax);
            // Runs in both modes; the key poll below is added only stand-alone, where ending the
            // message loop ends the test.
            PutFunctor([this] { PrintStatus(); }, 10000, true);
            if (m_insidePlugin) return;
            PutFunctor(
                [this]
                {
                    if (Platform::KeyWasPressed() <= 0) return;
                    PrintStatus();
                    getMsgThread().Break();
                },
                100, true);
        }

        // The statistics are not reset when a peer is dropped, so inside the plug-in the figures
        // cover all peers so far. The empty case is handled apart because there is no average or
        // maximum before the first echo.
        void Server::PrintStatus()
        {
            const std::string text = m_stat.Empty() ? std::string("(none)")
                                                    : fmt::format("count {}, avg {} ms, max {} ms", m_stat.Count(),
                                                                  m_stat.Average(), m_stat.Max());
            Output("status: " + text);
        }

        void Server::WsOnStartListen(ZevWebSock::WebSocketSrv&, const ZevNet::HostAddr& addr)
        {
            StartClient(addr.Port());
        }

        void Server::StartClient(int port)
        {
            // For port 50123 this gives "/entry WsSockPingClient 50123". Only the log uses this
            // text; the launch below passes the same three arguments as a list.
            const std::string commandLine = fmt::format("/entry {} {}", g_wsClientEntry, port);
            if (m_insidePlugin)
            {
                // The plug-in's file is no program to start: a peer is
                // started by hand.
                LogNode().Add(*ZevLogV2::g_info, "Listening on port {}; start a peer with: <program> {}", port,
                              commandLine);
                return;
            }
            const std::vector<std::wstring> args{L"/entry", Utils::LocaleStringToUnicode(g_wsClientEntry),
                                                 std::to_wstring(port)};
            // The peer is not kept: its handle only says whether it started.
            struct Launch
            {
                boost::shared_ptr<Platform::IProcExec> m_process;
            };
            const Launch res{
                Platform::ExecuteProcess(Utils::LocaleStringToUnicode(Utils::ExeName::Instance().ExePathRaw()), args,
                                         QProcessEnvironment::systemEnvironment())
                    .handle};
            // Without a started process no peer would connect, and the server would wait for one
            // until a key press.
            ESS_ASSERT(res.m_process);
        }

        void Server::WsOnNewConnection(ZevWebSock::WebSocketSrv&, const ZevWebSock::WebSockHandle& handle)
        {
            if (m_client)
            {
                LogNode().Add(*ZevLogV2::g_warning, "A second peer connected; it is not taken");
                return;
            }
            // Counted up before the new peer can plan anything. If peer 1 is dropped with a burst
            // planned, that burst holds 1; peer 2 makes the counter 2, and SendBurst(1) returns
            // without sending.
            ++m_peerGeneration;
            m_client = std::make_unique<ZevWebSock::WebSocket>(*this, handle);
        }

        void Server::WsOnServerError(ZevWebSock::WebSocketSrv&, const ZevWebSock::WsError& error)
        {
            LogNode().Add(*ZevLogV2::g_error, L"Server error: {}", error.ToString());
            PrintStatus();
            // Inside the plug-in a server error is only reported: the current peer and its burst
            // go on as they were.
            if (!m_insidePlugin) getMsgThread().Break();
        }

        // Compares addresses, not contents. After a drop m_client is null and equals no socket, so
        // late events are refused even before a new peer arrives.
        bool Server::FromPeer(const ZevWebSock::WebSocket& socket) const
        {
            return &socket == m_client.get();
        }

        void Server::WsOnConnected(ZevWebSock::WebSocket& socket)
        {
            if (!FromPeer(socket)) return;
            StartSendCycle();
        }

        // Waits 25 to 100 ms before the next burst. The generation is captured now and checked
        // when the functor runs, because the peer may be replaced in between.
        void Server::StartSendCycle()
        {
            const unsigned generation = m_peerGeneration;
            PutFunctor([this, generation] { SendBurst(generation); }, static_cast<int>(25 + m_random.Next(76)), false);
        }

        void Server::SendBurst(unsigned peerGeneration)
        {
            if (!m_client || peerGeneration != m_peerGeneration) return;
            // Holds because a cycle starts only at the connection or after the last echo of a
            // burst, and PeerFailed empties the queue for the next peer.
            ESS_ASSERT(m_sendHistory.empty());
            const WsPingCfg cfg = GetConfig();
            // Both limits are inclusive: with 2 and 8 the random part is one of 7 values, 0 to 6,
            // which gives 2 to 8 messages.
            m_burstLeft = cfg.cntMin + m_random.Next(static_cast<unsigned>(cfg.cntMax - cfg.cntMin + 1));
            SendMore();
        }

        // Called at the start of a burst and again after an echo while messages remain. A burst of
        // 100 sends 64 at once and leaves 36; each echo then frees one place and sends one more.
        void Server::SendMore()
        {
            const WsPingCfg cfg = GetConfig();
            while (m_burstLeft > 0 && m_sendHistory.size() < c_maxUnanswered)
            {
                const unsigned length = cfg.lenMin + m_random.Next(static_cast<unsigned>(cfg.lenMax - cfg.lenMin + 1));
                const std::wstring text = Utils::LocaleStringToUnicode(m_random.RandomString(static_cast<int>(length)));
                m_client->Send(ZevWebSock::WsData(text));
                // Queued in the order of sending, which is the order in which OnRecv expects the
                // echoes. The tick is read after Send returns, so the time spent in that call is
                // not part of the round trip.
                m_sendHistory.emplace_back(Platform::GetSystemTickCount(), text);
                --m_burstLeft;
            }
        }

        void Server::WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data)
        {
            if (!FromPeer(socket)) return;
            if (!data.IsTextMessage())
            {
                PeerFailed("data.IsTextMessage()");
                return;
            }
            OnRecv(data.GetTextMessage());
        }

        // An echo carries no number, so it is matched by position alone: it must equal the oldest
        // unanswered text. A lost or swapped message therefore shows as a mismatch.
        void Server::OnRecv(const std::wstring& recvData)
        {
            if (m_sendHistory.empty())
            {
                PeerFailed("!m_sendHistory.empty()");
                return;
            }
            const std::pair<std::uint32_t, std::wstring> sent = std::move(m_sendHistory.front());
            m_sendHistory.pop_front();
            if (recvData != sent.second)
            {
                PeerFailed("recvData == i.second");
                return;
            }
            // Ticks are compared modulo 2^32.
            const auto roundTrip = static_cast<std::int32_t>(Platform::GetSystemTickCount() - sent.first);
            // The subtraction survives a wrap of the tick counter: sent at 4294967290 and answered
            // at 10 gives 16 ms.
            if (static_cast<std::uint32_t>(roundTrip) > c_delayReportMs)
            {
                Output(fmt::format("delay {}", static_cast<std::uint32_t>(roundTrip)));
            }
            m_stat.Add(roundTrip);
            // In a burst of 3 that is fully sent, the first two echoes leave 2 and 1 texts waiting
            // and start nothing; only the third empties the queue and plans the next burst.
            if (m_burstLeft > 0)
            {
                SendMore();
            }
            else if (m_sendHistory.empty())
            {
                StartSendCycle();
            }
        }

        void Server::WsOnError(ZevWebSock::WebSocket& socket, const ZevWebSock::WsError& error)
        {
            if (!FromPeer(socket)) return;
            PeerFailed(Utils::WstringToUtf8(error.ToString()));
        }

        // Callers return right after this, since inside the plug-in the peer is no longer the
        // current one.
        void Server::PeerFailed(const std::string& text)
        {
            LogNode().Add(*ZevLogV2::g_error, "Peer failed: {}", text);
            PrintStatus();
            if (!m_insidePlugin)
            {
                getMsgThread().Break();
                return;
            }
            // The next peer must start with no texts of the old one waiting, or its first echo
            // would be compared with them.
            m_sendHistory.clear();
            m_burstLeft = 0;
            // Deleted once this event has been handled.
            std::shared_ptr<ZevWebSock::WebSocket> gone(std::move(m_client));
            // The socket may be the one whose handler is running, so it must outlive this call.
            // Moving it has already emptied m_client, so a new peer can be taken at once.
            PutFunctor([gone] {});
        }

        Client::Client(int port) : iCore::MsgObject(OwnedByThread), m_socket(*this, SockOptions(port)) {}

        // Static because it runs while m_socket is still being initialised.
        ZevWebSock::WebSockOptions Client::SockOptions(int port)
        {
            ZevWebSock::WebSockOptions options;
            options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, port);
            return options;
        }

        void Client::WsOnConnected(ZevWebSock::WebSocket&) {}

        void Client::WsOnData(ZevWebSock::WebSocket&, const ZevWebSock::WsData& data)
        {
            // Returns the message as received, so a text stays a text and the server's comparison
            // can succeed.
            m_socket.Send(data);
        }

        void Client::WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError&)
        {
            // The peer polls no key, so this is its way out, also when the server goes away.
            getMsgThread().Break();
        }
    }
}
