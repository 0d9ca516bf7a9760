#include "Tests/ZevNetTests/EchoServer.h"

#include "Utils/TutAssert.h"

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
        TUT_ASSERT(!m_socket);
        m_socket = socket;
        // The user is set before the check: a kept socket without one would
        // end the process at its next event.
        m_socket->SetUser(Utils::SafeRef<ZevNet::ITcpSocketToUser>(this, this));
        TUT_ASSERT(m_socket->LocalHostInf() == m_listenAddr);
    }

    void EchoServer::ReceiveData(boost::shared_ptr<ZevNet::SocketData> data)
    {
        TUT_ASSERT(data->m_id == m_socket->Id());
        m_socket->SendData(data->m_data);
    }

    void EchoServer::Connected(ZevNet::SocketId)
    {
        TUT_ASSERT("Unexpected connected" && 0);
    }

    void EchoServer::Error(boost::shared_ptr<ZevNet::SocketError>)
    {
        TUT_ASSERT("Echo server socket error" && 0);
    }

    void EchoServer::AllDataSent(ZevNet::SocketId)
    {
    }

    void EchoServer::ServerError(ZevNet::TcpError)
    {
    }
}
