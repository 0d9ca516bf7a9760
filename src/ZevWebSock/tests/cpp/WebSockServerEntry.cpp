/*
 * Runs an echo server on a thread of its own and blocks the caller until that thread ends. The
 * ways in differ in endpoint and set-up, but they all reach RunServer, which creates one
 * WebSocketSrvOwner on the new thread. The owner holds the listening server and one socket per
 * accepted connection, and receives the events of both. A key press or a server error breaks the
 * thread's loop, while an error on one client's socket merely removes that socket.
 */
#include "ZevWebSock/tests/cpp/WebSockServerEntry.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppDebugMode.h"
#include "Platform/PlatformConsole.h"
#include "Utils/AppEntry.h"
#include "Utils/FmtOutput.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/IWebSockSrvEvents.h"
#include "ZevWebSock/WebSocket.h"
#include "ZevWebSock/WebSocketSrv.h"
#include "ZevWebSock/tests/cpp/EndpointArgs.h"
#include "ZevWebSock/tests/cpp/EntrySetup.h"
#include "ZevWebSock/tests/cpp/EntryThread.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace ZevWebSock
{
    namespace
    {
        ZevLogV2::Log& Root()
        {
            return ZevLogV2::RootNode();
        }

        class WebSocketSrvOwner : public IWebSockSrvEvents, public IWebSockEvents, public iCore::MsgObject
        {
        public:
            WebSocketSrvOwner(const tests::EndpointArgs& args, const tests::ConnectedFn& onConnected)
                : iCore::MsgObject(OwnedByThread),
                  m_onConnected(onConnected),
                  m_log(Root(), "WebSocketSrvOwner"),
                  m_server(*this, WebSockSrvOptions(args.addr, "Plovex WebSocketSrv",
                                                    args.secure ? GetDefaultSockSrvSslConfig() : boost::shared_ptr<SockSrvSslConfig>()))
            {
                // The repeated check runs every 1000 ms, so a key press can take up to a second to
                // be noticed.
                PutFunctor([this] { if (Platform::KeyWasPressed() > 0) AsyncExit(); }, 1000, true);
            }

            ~WebSocketSrvOwner() override
            {
                // Drops the sockets while the log, the server and this class's event handlers are
                // still intact, because the sockets refer to this object as their event receiver.
                m_sockets.clear();
            }

        private:
            void AsyncExit()
            {
                // Breaking the loop is queued rather than done in place, so the handler that asked
                // for it returns first.
                PutFunctor([this] { getMsgThread().Break(); });
            }

            void WsOnStartListen(WebSocketSrv&, const ZevNet::HostAddr& addr) override
            {
                m_log.Add(*ZevLogV2::g_info, "Start listerning: {}", addr.ToString());
            }

            void WsOnNewConnection(WebSocketSrv&, const WebSockHandle& handle) override
            {
                m_log.Add(*ZevLogV2::g_info, "New connection");
                // The new socket reports its events to this same object and lives in m_sockets
                // until its first error or the end of the owner.
                m_sockets.push_back(std::make_unique<WebSocket>(*this, handle));
            }

            void WsOnServerError(WebSocketSrv&, const WsError& error) override
            {
                m_log.Add(*ZevLogV2::g_info, L"Server error: {}", error.ToString());
                AsyncExit();
            }

            void WsOnConnected(WebSocket& socket) override
            {
                const SockAddrInfo& addresses = *socket.GetAddrInfo();
                m_log.Add(*ZevLogV2::g_info, "Socket connected ({})", addresses.ToString());
                // The callback may be empty, as it is for both entries, and calling an empty
                // boost::function throws.
                if (m_onConnected) m_onConnected(addresses);
            }

            void WsOnData(WebSocket& socket, const WsData& data) override
            {
                if (data.IsTextMessage())
                {
                    // Long texts are cut to their first 64 characters for the log; a shorter one
                    // is logged whole, since substr stops at the end. The echo below is not cut.
                    m_log.Add(*ZevLogV2::g_info, L"Text msg received: {}", data.GetTextMessage().substr(0, 64));
                }
                else
                {
                    const Utils::ByteArray& bytes = data.GetBinaryData();
                    m_log.Add(*ZevLogV2::g_info, "Binary msg received: [{}] {{ {} }}", bytes.Size(),
                              bytes.ToString(64, 0));
                }
                m_log.Add(*ZevLogV2::g_info, "Echo the message");
                // Sending the received object itself keeps both the content and the kind of
                // message, text or binary.
                socket.Send(data);
            }

            void WsOnError(WebSocket& socket, const WsError& error) override
            {
                // Removed once this event has been handled.
                WebSocket* const gone = &socket;
                // Erasing here would destroy the socket whose event is still being handled. The
                // removal is queued ahead of the branch below, so it applies to an ordinary close
                // as well as to a real error.
                PutFunctor(
                    [this, gone]
                    {
                        // The stored address is compared and not dereferenced, so a second queued
                        // removal for the same socket simply finds nothing.
                        const auto it = std::find_if(m_sockets.begin(), m_sockets.end(),
                                                     [gone](const auto& s) { return s.get() == gone; });
                        if (it != m_sockets.end()) m_sockets.erase(it);
                    });
                // A closed connection is the normal end of a client and is logged as information;
                // its detail text is added in debug mode only.
                if (error.m_type.CastToInt() == WsErrorType::ClosedError)
                {
                    const std::wstring detail = AppUtils::AppDebugMode() ? L": " + error.m_msg : std::wstring();
                    m_log.Add(*ZevLogV2::g_info, L"Socket is closed{}", detail);
                    return;
                }
                m_log.Add(*ZevLogV2::g_error, L"Error: {}", error.ToString());
            }

            const tests::ConnectedFn m_onConnected;
            ZevLogV2::Log m_log;
            // Declared after the callback and the log, so both exist before the server is
            // constructed with a reference to this object.
            WebSocketSrv m_server;
            std::vector<std::unique_ptr<WebSocket>> m_sockets;
        };

        void RunServer(const tests::EndpointArgs& args, const tests::ConnectedFn& notification)
        {
            // The lambda refers to the caller's arguments without copying them, which holds
            // because this call does not return before the thread has ended.
            tests::RunOnOwnThread("WebSocketThread",
                                  [&](iCore::MsgThread&)
                                  {
                                      Root().Add(*ZevLogV2::g_info, "Launching WebSocketThread");
                                      new WebSocketSrvOwner(args, notification);
                                  });
            Root().Add(*ZevLogV2::g_info, "Finished WebSocketThread");
        }

        const tests::EndpointArgs c_namedDefaults{ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 1234), false};

        // The server with the arguments over the named entry's defaults,
        // until its thread ends; `starting` runs just before it starts.
        // False, and nothing run, for refused arguments.
        bool ExecServer(const Utils::ArgStringList& args, const tests::ConnectedFn& notification,
                        const std::function<void()>& starting = {})
        {
            const std::optional<tests::EndpointArgs> parsed = tests::ParseEndpointArgs(args, c_namedDefaults, 0);
            if (!parsed) return false;
            // Runs after the arguments have been accepted, so a refused command line does not
            // announce a started server.
            if (starting) starting();
            RunServer(*parsed, notification);
            return true;
        }

        int RunWebSocketServerEntry(const Utils::ArgStringList& args)
        {
            const auto logSetup = tests::SetupNamedEntry(true);
            const bool ran = ExecServer(args, tests::ConnectedFn(), [] {
                Utils::g_fmtCout.Add("Echo server is started, press any key to exit...");
            });
            // Printed only when a server has actually run; refused arguments skip it, yet the
            // entry still returns 0.
            if (ran) Utils::g_fmtCout.Add("done");
            return 0;
        }

        const Utils::AppEntryItem g_webSocketServerEntry("WebSocketServer", RunWebSocketServerEntry, false);
    }

    int ExecWsSockServerEntry()
    {
        const auto logSetup = tests::SetupNamedEntry(true, AppUtils::ZandorAppMode::VdiModule);
        // The endpoint is fixed here and does not pass through ParseEndpointArgs, so a change to
        // c_namedDefaults leaves this entry as it is.
        RunServer({ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 12345), true}, tests::ConnectedFn());
        return 0;
    }

    namespace tests
    {
        void ExecEchoServer(const Utils::ArgStringList& args, const ConnectedFn& notification)
        {
            // There is no SetupNamedEntry call on this path, unlike in the two entries above, so
            // setting the application up is left to the caller.
            ExecServer(args, notification);
        }
    }
}
