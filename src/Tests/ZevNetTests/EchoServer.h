#pragma once
// ZevNetTests::EchoServer: the private far end of a TCP data loop. It listens
// on 127.0.0.1 at the lowest port from 1025 up that it can listen on when it
// is made, takes one connection and sends every byte it receives on it back
// on the same connection. A second connection, data from another socket and
// any socket error fail the test (ESS::TutException out of the socket event).
//
// Lives on the message thread given to the constructor, held by its loop;
// every event arrives on that thread. No free port at all is fatal.

#include "Utils/SafeRef.h"
#include "ZevNet/HostAddr.h"
#include "ZevNet/TcpSocket.h"
#include "ZevNet/TcpSocketServer.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace ZevNetTests
{
    class EchoServer : public ZevNet::ITcpSocketToUser,
                       public ZevNet::ITcpServerToUser,
                       public virtual Utils::SafeRefServer,
                       boost::noncopyable
    {
    public:
        // Listens when it returns; m_listenAddr is where.
        explicit EchoServer(iCore::MsgThread& thread);

        ZevNet::HostAddr m_listenAddr;

    private:
        void Connected(ZevNet::SocketId id) override;
        void AllDataSent(ZevNet::SocketId id) override;
        void ReceiveData(boost::shared_ptr<ZevNet::SocketData> data) override;
        void Error(boost::shared_ptr<ZevNet::SocketError> error) override;
        void NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket) override;
        void ServerError(ZevNet::TcpError error) override;

        ZevNet::TcpSocketServer m_server;
        boost::shared_ptr<ZevNet::TcpSocket> m_socket;
    };
}
