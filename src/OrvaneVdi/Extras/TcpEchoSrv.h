#pragma once
// OrvaneVdi::Extras::TcpEchoServer: a diagnostic TCP server that sends every
// chunk of bytes it receives straight back on the connection it came from.
// It listens on 127.0.0.1 at the port given (0: a port the system chooses)
// and keeps accepting for as long as it lives, serving up to
// c_maxConnections clients at once: a connection beyond that is closed at
// once, with one info line, so that no peer can use up the process's file
// descriptors.
//
// A connection that fails or is closed by its peer is dropped (after its
// event, never inside it), so clients that come and go do not pile up.
// A port that cannot be listened on (busy, outside 0..65535) is logged as an
// error and leaves the server idle: Listening() tells which it is.
//
// Made, used and destroyed on one running iCore::MsgThread (the constructing
// one), owned by its creator; every socket event arrives there. The log node
// given to it must outlive it.

#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "ZevNet/HostAddr.h"
#include "ZevNet/TcpSocket.h"
#include "ZevNet/TcpSocketServer.h"
#include "iCore/MsgObject.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace ZevLogV2
{
    class Log;
}

namespace OrvaneVdi::Extras
{
    class TcpEchoServer : public iCore::MsgObject,
                          public ZevNet::ITcpServerToUser,
                          public ZevNet::ITcpSocketToUser
    {
    public:
        static constexpr std::size_t c_maxConnections = 256;

        TcpEchoServer(ZevLogV2::Log& log, int port);
        ~TcpEchoServer() override;

        bool Listening() const { return !m_addr.IsEmpty(); }
        // The address listened on; empty when not listening.
        const ZevNet::HostAddr& Address() const { return m_addr; }
        std::size_t ConnectionCount() const { return m_connections.size(); }

        void NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket) override;
        void ServerError(ZevNet::TcpError error) override;
        void Connected(ZevNet::SocketId id) override;
        void AllDataSent(ZevNet::SocketId id) override;
        void ReceiveData(boost::shared_ptr<ZevNet::SocketData> data) override;
        void Error(boost::shared_ptr<ZevNet::SocketError> error) override;

    private:
        ZevNet::TcpSocket* Find(ZevNet::SocketId id) const;
        void Remove(ZevNet::SocketId id);

        ZevLogV2::Log& m_log;
        ZevNet::TcpSocketServer m_srv;
        ZevNet::HostAddr m_addr;
        std::vector<boost::shared_ptr<ZevNet::TcpSocket>> m_connections;
    };

    // A new server on the calling message thread, owned by the caller.
    std::unique_ptr<Utils::IVirtualDestroy> CreateTcpEchoServer(ZevLogV2::Log& log, int port);
}
