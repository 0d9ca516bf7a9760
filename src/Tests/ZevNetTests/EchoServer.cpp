#include "Tests/ZevNetTests/EchoServer.h"

#include "Tests/ZevNetTests/NetTestCheck.h"

#include <boost/system/system_error.hpp>

namespace ZevNetTests
{
    namespace
    {
        constexpr int c_firstPort = 1025;
        constexpr int c_lastPort = 65534;

        // Whether the server listens on addr now. A port the system refuses
        // at any step is one that cannot be listened on: the search goes on.
        bool TryListen(ZevNet::TcpSocketServer& server, const ZevNet::HostAddr& addr)
        {
            try
            {
                return server.Listen(addr);
            }
            catch (const boost::system::system_error&)
            {
                return false;
            }
        }
    }

    EchoServer::EchoServer(iCore::MsgThread& thread)
        : m_server(thread, Utils::SafeRef<ZevNet::ITcpServerToUser>(this, this))
    {
        for (int port = c_firstPort; port <= c_lastPort; ++port)
        {
            const ZevNet::HostAddr addr(ZevNet::HostAddr::LocalHostV4, port);
            if (TryListen(m_server, addr))
            {
                m_listenAddr = addr;
                break;
            }
        }
        ESS_ASSERT(!m_listenAddr.IsEmpty());
    }

    void EchoServer::NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket)
    {
        ZEV_NET_TEST_CHECK(!m_socket, "!m_socket");
        m_socket = socket;
        // The user is set before the check: a kept socket without one would
        // end the process at its next event.
        m_socket->SetUser(Utils::SafeRef<ZevNet::ITcpSocketToUser>(this, this));
        ZEV_NET_TEST_CHECK(m_socket->LocalHostInf() == m_listenAddr, "m_socket->LocalHostInf() == m_listenAddr");
    }

    void EchoServer::ReceiveData(boost::shared_ptr<ZevNet::SocketData> data)
    {
        ZEV_NET_TEST_CHECK(m_socket && data->m_id == m_socket->Id(), "data->m_id == m_socket->Id()");
        m_socket->SendData(data->m_data);
    }

    void EchoServer::Connected(ZevNet::SocketId)
    {
        ZEV_NET_TEST_CHECK(false, "\"Unexpected connected\" && 0");
    }

    void EchoServer::Error(boost::shared_ptr<ZevNet::SocketError>)
    {
        ZEV_NET_TEST_CHECK(false, "\"Echo server socket error\" && 0");
    }

    void EchoServer::AllDataSent(ZevNet::SocketId)
    {
    }

    void EchoServer::ServerError(ZevNet::TcpError)
    {
    }
}
