#pragma once
// ZevWebSock::details::WsServerImpl: the I/O side of a WebSocket server: the
// listening socket, one outstanding accept at a time, and the accepted
// sockets that wait in accept order for their owner to adopt them (keyed by
// their descriptor). Created, used and deleted only on "AsioIo", while the
// owner side's thread waits; every accept completion is guarded so that
// none runs once the server is gone, and the socket getters handed out go
// through a function host that is disconnected first thing on destruction.

#include "AsioUtils/IoContextHost.h"
#include "Utils/AliveCallback.h"
#include "Utils/FuncHost.h"
#include "ZevWebSock/WebSockSrvOptions.h"
#include "ZevWebSock/details/WebSockLog.h"
#include "ZevWebSock/details/WsSrvEvent.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/optional.hpp>

#include <memory>
#include <vector>

namespace ZevWebSock
{
    namespace details
    {
        class WsServerImpl
        {
        public:
            using SocketNativeHandleType = int;

            struct CreateResult
            {
                std::unique_ptr<WsServerImpl> m_server;
                boost::optional<WsError> m_err;
            };

            // A listening server, or the error that kept it from listening.
            static CreateResult Create(AsioUtils::IoContextRef& context, const WebSockSrvOptions& options,
                                       const WsSrvEvRef& callback);

            // Listens and reports the bound address through callback; throws
            // what Create turns into its error. Fatal "m_callback" for a
            // callback that is empty or whose host is gone.
            WsServerImpl(AsioUtils::IoContextRef& context, const WebSockSrvOptions& options,
                         const WsSrvEvRef& callback);
            ~WsServerImpl();

            WsServerImpl(const WsServerImpl&) = delete;
            WsServerImpl& operator=(const WsServerImpl&) = delete;

        private:
            void Initialize();
            ZevNet::HostAddr GetLocalAddress();
            void AsyncAccept();
            void OnAccept(const boost::system::error_code& code);
            void RetryAcceptLater();
            WebSockHandle StorePendingSocket(boost::asio::ip::tcp::socket socket);
            boost::asio::ip::tcp::socket GetPendingSocketById(SocketNativeHandleType id);

            WebSockLog m_log;
            AsioUtils::IoContextRef& m_context;
            const WebSockSrvOptions m_opt;
            WsSrvEvRef m_callback;
            boost::asio::ip::tcp::acceptor m_acceptor;
            boost::asio::ip::tcp::socket m_accepting;
            boost::asio::steady_timer m_retryTimer;
            std::vector<boost::asio::ip::tcp::socket> m_pendingSockets;
            Utils::FuncHostT<Platform::Mutex> m_fnHost;
            Utils::AliveCallback<Utils::details::ThreadSafe> m_alive;
        };
    }
}
