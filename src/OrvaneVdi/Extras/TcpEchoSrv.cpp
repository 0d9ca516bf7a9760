/*
 * Echoes TCP data on one message thread. The constructor starts listening; each accepted socket
 * gets this object as its event receiver and is kept in m_connections, which holds the server's
 * reference to it. Received data is matched to its socket by id and sent back, and an error posts
 * the removal of that socket.
 */
#include "OrvaneVdi/Extras/TcpEchoSrv.h"

#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <boost/system/system_error.hpp>

#include <algorithm>

namespace OrvaneVdi::Extras
{
    namespace
    {
        constexpr int c_maxPort = 65535;
    }

    TcpEchoServer::TcpEchoServer(ZevLogV2::Log& log, int port)
        : m_log(log), m_srv(getMsgThread(), Utils::SafeRef<ZevNet::ITcpServerToUser>(this, this))
    {
        if (port < 0 || port > c_maxPort)
        {
            m_log.Add(*ZevLogV2::g_error, "Cannot listen: port {} is outside 0..{}", port, c_maxPort);
            return;
        }
        // Bound to the loopback address, so only clients on the same machine can connect.
        const ZevNet::HostAddr addr(ZevNet::HostAddr::LocalHostV4, port);
        try
        {
            // Failure can come as false or as an exception. Either way m_addr stays empty, which
            // is what Listening() tests.
            if (m_srv.Listen(addr, ZevNet::TcpSocketServer::AcceptMode::Continuous))
            {
                // Asked from the server rather than copied from addr: with port 0 only the server
                // knows the port the system chose.
                m_addr = m_srv.Address();
            }
        }
        catch (const boost::system::system_error& e)
        {
            m_log.Add(*ZevLogV2::g_error, "Cannot listen on {}: {}", addr.ToString(), e.what());
            return;
        }
        if (!Listening())
        {
            m_log.Add(*ZevLogV2::g_error, "Cannot listen on {}", addr.ToString());
            return;
        }
        m_log.Add(*ZevLogV2::g_info, "Listening on {}", m_addr.ToString());
    }

    TcpEchoServer::~TcpEchoServer()
    {
        while (!m_connections.empty())
        {
            // Sockets are released one by one while the server object and its other members still
            // exist.
            m_connections.pop_back();
        }
    }

    void TcpEchoServer::NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket)
    {
        // With 256 sockets held, the next one is refused. A failed socket still counts until its
        // posted Remove has run.
        if (m_connections.size() >= c_maxConnections)
        {
            // Dropping the only reference closes it.
            m_log.Add(*ZevLogV2::g_info, "Connection closed: {} connections are served already", c_maxConnections);
            return;
        }
        socket->SetUser(Utils::SafeRef<ZevNet::ITcpSocketToUser>(this, this));
        m_connections.push_back(socket);
    }

    void TcpEchoServer::ReceiveData(boost::shared_ptr<ZevNet::SocketData> data)
    {
        // Data may name a socket that Remove has already dropped, so a missing id is a normal case
        // and not an error.
        ZevNet::TcpSocket* socket = Find(data->m_id);
        if (socket == nullptr)
        {
            m_log.Add(*ZevLogV2::g_info, "Data of a connection no longer served, {} bytes dropped", data->m_data.Size());
            return;
        }
        socket->SendData(data->m_data);
    }

    void TcpEchoServer::ServerError(ZevNet::TcpError error)
    {
        m_log.Add(*ZevLogV2::g_error, L"Server error: {}", error.m_text);
    }

    void TcpEchoServer::Error(boost::shared_ptr<ZevNet::SocketError> error)
    {
        m_log.Add(*ZevLogV2::g_info, L"Socket error: {}", error->m_text);
        // The socket is still inside its own event here: it goes afterwards.
        const ZevNet::SocketId id = error->m_id;
        PutFunctor([this, id] { Remove(id); });
    }

    void TcpEchoServer::Connected(ZevNet::SocketId)
    {
    }

    void TcpEchoServer::AllDataSent(ZevNet::SocketId)
    {
    }

    // The pointer is borrowed from m_connections and is good only while the socket stays there;
    // use it at once and do not store it.
    ZevNet::TcpSocket* TcpEchoServer::Find(ZevNet::SocketId id) const
    {
        for (const auto& socket : m_connections)
        {
            if (socket->Id() == id)
            {
                return socket.get();
            }
        }
        return nullptr;
    }

    // An id that is not found changes nothing, so two errors posted for the same socket do no
    // harm.
    void TcpEchoServer::Remove(ZevNet::SocketId id)
    {
        m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                           [id](const auto& socket) { return socket->Id() == id; }),
                            m_connections.end());
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateTcpEchoServer(ZevLogV2::Log& log, int port)
    {
        return std::make_unique<TcpEchoServer>(log, port);
    }
}
