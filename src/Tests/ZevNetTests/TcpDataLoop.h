#pragma once
// ZevNetTests::TcpDataLoop: a data loop of a TCP client connected to a
// private EchoServer. Every block goes to the server, which sends the same
// bytes back on the same connection; what comes back reaches the driver in
// the chunks the socket delivers (the stream keeps no block boundaries).
// The loop is ready once the client reports its connection.
//
// Not a message object: it lives on the thread given to the constructor,
// where all its socket events arrive; its creator (the driver) owns it. The
// driver's IDataLoopEvent must outlive the loop. Sending before ReadyInd is
// fatal; data before it fails the test.

#include "Tests/ZevNetTests/EchoServer.h"
#include "Tests/ZevNetTests/IDataLoop.h"
#include "Utils/SafeRef.h"
#include "ZevNet/TcpSocket.h"

#include <boost/noncopyable.hpp>

namespace ZevNetTests
{
    class TcpDataLoop : public IDataLoop,
                        public ZevNet::ITcpSocketToUser,
                        public virtual Utils::SafeRefServer,
                        boost::noncopyable
    {
    public:
        // Starts the server, then connects to it.
        TcpDataLoop(iCore::MsgThread& thread, IDataLoopEvent& event);

        void TransferData(const Utils::ByteArray& block) override;

    private:
        void Connected(ZevNet::SocketId id) override;
        void AllDataSent(ZevNet::SocketId id) override;
        void ReceiveData(boost::shared_ptr<ZevNet::SocketData> data) override;
        void Error(boost::shared_ptr<ZevNet::SocketError> error) override;

        ZevNet::TcpSocket m_sender;
        EchoServer m_server;
        IDataLoopEvent& m_event;
        bool m_ready = false;
    };
}
