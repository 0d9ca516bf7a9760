// The named entry "WebSocketClient" [port [host [secure]]] (EndpointArgs.h;
// by default 127.0.0.1 port 1234): it connects to an echo server, sends eight
// generated messages of 32 characters to 8 MiB (text and binary) at once,
// expects each back unchanged and in order, and prints "test is completed,
// result 'success'" or "... 'failed'". The first socket error or a wrong echo
// ends the run as failed; echoes after the eighth are ignored. There is no
// time limit: a server that never answers keeps the entry waiting. Returns 0.

#include "Utils/AppEntry.h"
#include "Utils/FmtOutput.h"
#include "Utils/Random.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/WebSocket.h"
#include "ZevWebSock/WorkStats.h"
#include "ZevWebSock/tests/cpp/EndpointArgs.h"
#include "ZevWebSock/tests/cpp/EntrySetup.h"
#include "ZevWebSock/tests/cpp/EntryThread.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ZevWebSock
{
    namespace
    {
        std::atomic<bool> g_testRes{false};

        // The eight messages, from one generator with seed 1, in this order.
        std::vector<WsData> FillSendQueue()
        {
            struct Planned
            {
                bool text;
                int length;
            };
            static constexpr Planned c_plan[] = {{true, 32},  {false, 8388608}, {true, 1024},   {true, 32768},
                                                 {false, 256}, {false, 1024},   {false, 131072}, {true, 4194304}};
            Utils::Random random;
            std::vector<WsData> messages;
            for (const Planned& planned : c_plan)
            {
                const std::string chars = random.RandomString(planned.length);
                messages.push_back(planned.text ? WsData(Utils::Utf8ToWstring(chars))
                                                : WsData(Utils::ByteArray(chars.data(), chars.size())));
            }
            return messages;
        }

        class WebSocketOwner : public IWebSockEvents, public iCore::MsgObject
        {
        public:
            explicit WebSocketOwner(const tests::EndpointArgs& args)
                : iCore::MsgObject(OwnedByThread), m_log(ZevLogV2::RootNode(), "WebSocketOwner"), m_addr(args.addr)
            {
                // The scheme is only shown: the socket gets the plain host.
                const std::string url = std::string(args.secure ? "wss" : "ws") + "://" + m_addr.Host();
                m_log.Add(*ZevLogV2::g_info, "Url: {}:{}", url, m_addr.Port());
                WebSockOptions options;
                options.m_addr = m_addr;
                options.m_sslCfg = GetDefaultSockSslConfig();
                m_socket = std::make_unique<WebSocket>(*this, options);
            }

            ~WebSocketOwner() override
            {
                m_socket.reset();
                m_log.Add(*ZevLogV2::g_info, "WorkStats {}", FinalizeThreadApi(false).ToString(false));
            }

        private:
            void WsOnConnected(WebSocket& socket) override
            {
                m_log.Add(*ZevLogV2::g_info, "Socket connected ({})", socket.GetAddrInfo()->ToString());
                m_log.Add(*ZevLogV2::g_info, "Sending text data to server...");
                m_sendData = FillSendQueue();
                for (const WsData& data : m_sendData) m_socket->Send(data);
            }

            void WsOnData(WebSocket&, const WsData& data) override
            {
                if (m_recvIndex >= m_sendData.size()) return;
                if (data != m_sendData[m_recvIndex])
                {
                    m_log.Add(*ZevLogV2::g_error, "Echo {} differs from the message sent", m_recvIndex);
                    AsyncExit();
                    return;
                }
                if (++m_recvIndex == m_sendData.size())
                {
                    g_testRes = true;
                    AsyncExit();
                }
            }

            void WsOnError(WebSocket&, const WsError& error) override
            {
                m_log.Add(*ZevLogV2::g_error, L"Error: {}", error.ToString());
                AsyncExit();
            }

            void AsyncExit()
            {
                PutFunctor([this] { getMsgThread().Break(); });
            }

            ZevLogV2::Log m_log;
            const ZevNet::HostAddr m_addr;
            std::unique_ptr<WebSocket> m_socket;
            std::vector<WsData> m_sendData;
            std::size_t m_recvIndex = 0;
        };

        int RunWebSocketClientEntry(const Utils::ArgStringList& args)
        {
            const auto logSetup = tests::SetupNamedEntry(true);
            const tests::EndpointArgs defaults{ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 1234), false};
            const std::optional<tests::EndpointArgs> parsed = tests::ParseEndpointArgs(args, defaults, 1);
            if (!parsed) return 0;
            Utils::g_fmtCout.Add("started...");
            tests::RunOnOwnThread("WebSocketThread",
                                  [&parsed](iCore::MsgThread&)
                                  {
                                      ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "Launching WebSocketThread");
                                      new WebSocketOwner(*parsed);
                                  });
            Utils::g_fmtCout.Add("test is completed, result '{}'", g_testRes ? "success" : "failed");
            return 0;
        }

        const Utils::AppEntryItem g_webSocketClientEntry("WebSocketClient", RunWebSocketClientEntry, false);
    }
}
