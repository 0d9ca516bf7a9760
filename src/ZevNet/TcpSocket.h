#pragma once
// ZevNet::TcpSocket: a TCP stream connection for an object that lives on an
// iCore message thread. The owner connects it to a ZevNet::HostAddr (or gets
// it connected from a TcpSocketServer), hands it byte arrays to send, and
// gets every event (connected, all data sent, data received, error) on its
// own thread, in the order they happened (TcpSocketBase).
//
// It holds the I/O side (TcpSocketImpl), which exists only on NetThread and
// is created, replaced and deleted there while the owner waits, and the
// reference to the owner.
//
// Threads: everything on the owner's message thread, never on NetThread.

#include "Utils/SafeRef.h"
#include "ZevNet/NetThread.h"
#include "ZevNet/TcpSocketBase.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>

namespace ZevNet
{
    class TcpSocketImpl;

    class TcpSocket : public TcpSocketBase
    {
    public:
        // A connecting socket, disconnected; owner may be empty (SetUser later).
        TcpSocket(iCore::MsgThread& thread, const Utils::SafeRef<ZevNet::ITcpSocketToUser>& owner);
        // A socket around a connection accepted on NetThread, connected and
        // reading; its owner calls SetUser before its thread handles the
        // next message.
        TcpSocket(iCore::MsgThread& thread, const boost::shared_ptr<boost::asio::ip::tcp::socket>& accepted);
        // Deletes the I/O side (the connection closes, pending completions
        // are dropped); no event reaches the owner afterwards.
        ~TcpSocket() override;

        void SetUser(const Utils::SafeRef<ZevNet::ITcpSocketToUser>& owner);

    private:
        void ResetImpl() override;
        ITcpSocket& GetImpl() override;
        const ITcpSocket& GetImpl() const override;

        BlockedCreate<TcpSocketImpl> m_impl;
        Utils::SafeRef<ZevNet::ITcpSocketToUser> m_owner;
    };
}
