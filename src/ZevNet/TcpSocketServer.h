#pragma once
// ZevNet::TcpSocketServer: listens on a literal local TCP address for an
// object that lives on an iCore message thread, and hands each accepted
// connection to it as a ZevNet::TcpSocket bound to the same thread. One
// Listen starts 50 accepts. By default it never replenishes them: it hands
// over at most 50 connections. With AcceptMode::Continuous each connection
// handed over starts an accept in its place, so the server keeps accepting;
// its owner then bounds the connections it keeps. Backlog 128, SO_REUSEADDR
// off.
//
// Split in two: this owner-side message object and the I/O side
// (TcpServerImpl) on NetThread. Listen and Address run on NetThread while
// the owner waits, so the acceptor is touched by one thread only; a new
// Listen silences the accepts its close cancels.
//
// Threads: the constructor, Listen, Address, the destructor and every owner
// event on the owner's message thread (never on NetThread). A configured
// address must be checked with TryConvertTcpEndPoint before it reaches
// Listen (fatal otherwise).

#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "ZevNet/NetThread.h"
#include "ZevNet/TcpSocket.h"
#include "iCore/MsgObject.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace ZevNet
{
    struct TcpError
    {
        std::wstring m_text;
        std::int32_t m_code = 0;
    };

    class ITcpServerToUser : public Utils::IBasicInterface
    {
    public:
        // The owner makes itself the socket's user here (SetUser) or drops it.
        virtual void NewConnection(boost::shared_ptr<TcpSocket> socket) = 0;
        // An accept failed; accepting has stopped until the next Listen.
        virtual void ServerError(TcpError error) = 0;
    };

    // The I/O side's reports to the server, on NetThread.
    class ITcpServerImplNotify : public Utils::IBasicInterface
    {
    public:
        virtual void NewConnection(boost::shared_ptr<boost::asio::ip::tcp::socket> socket) = 0;
        virtual void ServerError(TcpError error) = 0;
    };

    class TcpSocketServer : public iCore::MsgObject, private ITcpServerImplNotify, boost::noncopyable
    {
    public:
        TcpSocketServer(iCore::MsgThread& thread, const Utils::SafeRef<ITcpServerToUser>& owner);
        ~TcpSocketServer() override;

        enum class AcceptMode
        {
            FiftyInAll,  // 50 connections for the whole Listen
            Continuous,  // every handed-over connection starts another accept
        };

        // True when listening; false when the system refused the bind.
        // Fatal "!addr.IsEmpty()" and "Wrong local address" for an address
        // that is not a literal address with a port. A refused open,
        // set_option or listen throws boost::system::system_error
        // ("open: ...", "set_option: ...", "listen: ...").
        bool Listen(const HostAddr& local, AcceptMode mode = AcceptMode::FiftyInAll);
        // The bound address and port; throws boost::system::system_error
        // while the acceptor is closed.
        HostAddr Address() const;

        class TcpServerImpl;

    private:
        void NewConnection(boost::shared_ptr<boost::asio::ip::tcp::socket> socket) override;
        void ServerError(TcpError error) override;

        BlockedCreate<TcpServerImpl> m_impl;
        Utils::SafeRef<ITcpServerToUser> m_owner;
    };

    boost::shared_ptr<TcpSocket> CreateAcceptedSocket(iCore::MsgThread& thread,
                                                      const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket);
}
