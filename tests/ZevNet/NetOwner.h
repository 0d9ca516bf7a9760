#pragma once
// NetTest::NetOwner: the owner of ZevNet sockets and servers in the tests. It
// lives on a message thread of its own and records every event it gets, in
// order, into a journal, marking any event that arrives off that thread.
// Accepted connections are adopted at once. Every call to the sockets goes
// through On(), which runs it on the owner's thread and waits.
//
// Journal entries:
//   "connected", "all sent", "data <n>", "error <code>",
//   "udp data <n> from <host>:<port>", "udp error <code>",
//   "new connection", "server error <code>"
// The bytes and texts behind them are in the vectors (read on the test
// thread only after the journal has shown them).

#include "Support/Journal.h"
#include "Utils/SafeRef.h"
#include "ZevNet/TcpSocket.h"
#include "ZevNet/TcpSocketServer.h"
#include "ZevNet/UdpSocket.h"
#include "iCore/MsgThread.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NetTest
{
    class NetOwner : public virtual Utils::SafeRefServer,
                     public ZevNet::ITcpSocketToUser,
                     public ZevNet::IUdpSocketToUser,
                     public ZevNet::ITcpServerToUser
    {
    public:
        NetOwner();
        ~NetOwner() override;

        // Runs fn on the owner's thread and waits for it.
        void On(const std::function<void()>& fn);

        // Waits for the next entry starting with prefix after the last one
        // returned; false (and a test failure listing the journal) otherwise.
        bool WaitFor(const std::string& prefix);
        // The entries after the last one WaitFor returned, once every event
        // already queued on NetThread and the owner's thread has run.
        std::vector<std::string> Settled();

        Utils::SafeRef<ZevNet::ITcpSocketToUser> TcpRef() { return {this, this}; }
        Utils::SafeRef<ZevNet::IUdpSocketToUser> UdpRef() { return {this, this}; }
        Utils::SafeRef<ZevNet::ITcpServerToUser> ServerRef() { return {this, this}; }

        // A server listening on 127.0.0.1 with a port of the system's choice.
        ZevNet::HostAddr StartServer(
            ZevNet::TcpSocketServer::AcceptMode mode = ZevNet::TcpSocketServer::AcceptMode::FiftyInAll);
        // A client connected to addr (waits for "connected").
        ZevNet::TcpSocket& Connect(const ZevNet::HostAddr& addr);

        iCore::MsgThread& Thread() { return *m_thread; }

        TestSupport::Journal journal;
        std::vector<boost::shared_ptr<ZevNet::SocketData>> data;
        std::vector<boost::shared_ptr<ZevNet::SocketError>> errors;
        std::vector<ZevNet::TcpError> serverErrors;
        std::unique_ptr<ZevNet::TcpSocketServer> server;
        std::vector<boost::shared_ptr<ZevNet::TcpSocket>> accepted;
        std::vector<std::unique_ptr<ZevNet::TcpSocket>> clients;
        std::vector<std::unique_ptr<ZevNet::UdpSocket>> udp;

        void Connected(ZevNet::SocketId id) override;
        void AllDataSent(ZevNet::SocketId id) override;
        void ReceiveData(boost::shared_ptr<ZevNet::SocketData> received) override;
        void Error(boost::shared_ptr<ZevNet::SocketError> error) override;
        void SocketErrorOccur(boost::shared_ptr<ZevNet::SocketError> error) override;
        void NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket) override;
        void ServerError(ZevNet::TcpError error) override;

    private:
        void Record(const std::string& entry);

        std::unique_ptr<iCore::MsgThread> m_thread;
        std::size_t m_cursor = 0;
    };

    // The bytes of a record's data.
    std::string Bytes(const ZevNet::SocketData& data);
    Utils::ByteArray Pattern(std::size_t size, char seed = 'a');
    // A port on 127.0.0.1 that nothing listens on (taken and given back).
    int FreeTcpPort();
}
