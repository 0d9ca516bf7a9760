#pragma once
// ZevNet::TcpSocket: a TCP stream connection for an object that lives on an
// iCore message thread. The owner connects it to a ZevNet::HostAddr (or gets
// it connected from a TcpSocketServer), hands it byte arrays to send, and
// gets every event (connected, all data sent, data received, error) on its
// own thread, in the order they happened.
//
// Split in two: this owner-side object, and the I/O side (TcpSocketImpl),
// which exists only on NetThread and is created, replaced and deleted there
// while the owner waits. Events travel through an event queue on the owner's
// thread stamped with a generation: Disconnect (and an Error, which
// disconnects first) replaces the I/O side and moves the generation on, so
// nothing of an earlier connection reaches the owner afterwards.
//
// Threads: everything on the owner's message thread, never on NetThread.
// A call in the wrong state is fatal "Wrong state. Expected <x> Current <y>".

#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "ZevNet/NetThread.h"
#include "ZevNet/SocketRecords.h"
#include "iCore/MsgObject.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace ZevNet
{
    class ITcpSocketToUser : public Utils::IBasicInterface
    {
    public:
        virtual void Connected(SocketId id) = 0;
        // Everything handed to SendData so far has been written.
        virtual void AllDataSent(SocketId id) = 0;
        virtual void ReceiveData(boost::shared_ptr<SocketData> data) = 0;
        // The socket is already disconnected when this is called.
        virtual void Error(boost::shared_ptr<SocketError> error) = 0;
    };

    class TcpSocketImpl;

    class TcpSocket : private ITcpSocketToUser, private SocketIdBase, boost::noncopyable
    {
    public:
        enum ConnectionState
        {
            stDisc = 0,
            stGoesConn = 1,
            stConn = 2,
        };

        // The state's name; any other value throws ESS::NoReturnException.
        static std::string ResolveState(ConnectionState state);

        // A connecting socket, disconnected; owner may be empty (SetUser later).
        TcpSocket(iCore::MsgThread& thread, const Utils::SafeRef<ITcpSocketToUser>& owner);
        // A socket around a connection accepted on NetThread, connected and
        // reading; its owner calls SetUser before its thread handles the
        // next message.
        TcpSocket(iCore::MsgThread& thread, const boost::shared_ptr<boost::asio::ip::tcp::socket>& accepted);
        ~TcpSocket() override;

        void SetUser(const Utils::SafeRef<ITcpSocketToUser>& owner);

        // Abandons a connection attempt in progress first; fatal when connected.
        void ConnectToHost(const HostAddr& addr);
        // Bytes are written after everything given before; dropped when the
        // connection has just failed (its Error is on its way).
        void SendData(const Utils::ByteArray& data);
        // Read on NetThread while the caller waits; the empty address on failure.
        HostAddr LocalHostInf() const;
        HostAddr PeerHostInf() const;
        bool IsConnected() const { return m_state == stConn; }
        SocketId Id() const { return this; }
        // Drops the connection and every event of it; no event reports it.
        void Disconnect();
        // Drops the events queued so far.
        void CleanQueue();

    private:
        class MsgQueue;

        // From the I/O side, on NetThread: each posts one event.
        void Connected(SocketId id) override;
        void AllDataSent(SocketId id) override;
        void ReceiveData(boost::shared_ptr<SocketData> data) override;
        void Error(boost::shared_ptr<SocketError> error) override;

        void ResetImpl();
        void AssertState(ConnectionState expected) const;
        ITcpSocketToUser& Observer() const;

        ConnectionState m_state = stDisc;
        ITcpSocketToUser* m_pObserver = nullptr;
        std::unique_ptr<MsgQueue> m_queue;
        BlockedCreate<TcpSocketImpl> m_impl;
        Utils::SafeRef<ITcpSocketToUser> m_owner;
    };
}
