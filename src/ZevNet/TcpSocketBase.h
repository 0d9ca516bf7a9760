#pragma once
// The owner side of a TCP stream connection, and the two interfaces it
// stands between:
//  - ZevNet::ITcpSocketToUser: what the owner hears, on its own message
//    thread, in the order it happened;
//  - ZevNet::ITcpSocket: the operations of a socket, which the owner side
//    offers and its I/O side (on NetThread) implements.
//
// ZevNet::TcpSocketBase holds the connection state and the owner, and turns
// what the I/O side reports on NetThread into events on the owner's thread,
// through an event queue stamped with a generation: Disconnect (and an Error,
// which disconnects first) replaces the I/O side and moves the generation
// on, so nothing of an earlier connection reaches the owner afterwards. How
// the I/O side is made and held is the derived class's (ResetImpl, GetImpl).
//
// Threads: everything on the owner's message thread, never on NetThread.
// A call in the wrong state is fatal "Wrong state. Expected <x> Current <y>".

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"
#include "ZevNet/HostAddr.h"
#include "ZevNet/SocketRecords.h"
#include "iCore/MsgThread.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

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

    class ITcpSocket : public Utils::IBasicInterface
    {
    public:
        virtual void ConnectToHost(const HostAddr& addr) = 0;
        virtual void SendData(const Utils::ByteArray& data) = 0;
        // The bytes handed to SendData and not yet written to the system.
        virtual std::size_t UnsentBytes() const = 0;
        // While paused, nothing more is read from the connection: the peer's
        // writes wait in the system's buffers and then in the peer. A read
        // already under way still delivers its bytes.
        virtual void PauseRead(bool paused) = 0;
        virtual HostAddr LocalHostInf() const = 0;
        virtual HostAddr PeerHostInf() const = 0;
        virtual bool IsConnected() const = 0;
        virtual SocketId Id() const = 0;
        virtual void Disconnect() = 0;
    };

    class TcpSocketBase : public ITcpSocket, private SocketIdBase, private ITcpSocketToUser, boost::noncopyable
    {
    public:
        enum ConnectionState
        {
            stDisc = 0,
            stGoesConn = 1,
            stConn = 2,
        };

        // The state's name; any other value throws ESS::NoReturnException,
        // directly (no hooks, no stack trace).
        static std::string ResolveState(ConnectionState state);

        // Abandons a connection attempt in progress first; fatal when connected.
        void ConnectToHost(const HostAddr& addr) override;
        // Bytes are written after everything given before; dropped when the
        // connection has just failed (its Error is on its way). An array
        // without storage (a null array) is refused here with ESS::Exception
        // and the connection goes on.
        void SendData(const Utils::ByteArray& data) override;
        // 0 while not connected.
        std::size_t UnsentBytes() const override;
        // Also before the connection is up: it then starts paused.
        void PauseRead(bool paused) override;
        // Read on NetThread while the caller waits; the empty address on failure.
        HostAddr LocalHostInf() const override;
        HostAddr PeerHostInf() const override;
        bool IsConnected() const override { return m_state == stConn; }
        SocketId Id() const override { return this; }
        // Drops the connection and every event of it; no event reports it.
        void Disconnect() override;
        // Drops the events queued so far.
        void CleanQueue();

    protected:
        TcpSocketBase(iCore::MsgThread& thread, ConnectionState state);
        ~TcpSocketBase() override;

        // The owner; null until one is set (an event then is fatal
        // "m_pObserver != 0").
        void SetObserver(ITcpSocketToUser* observer) { m_pObserver = observer; }
        // What the I/O side reports to, on NetThread.
        ITcpSocketToUser& EventSink() { return *this; }

    private:
        class MsgQueue;

        // Replaces the I/O side by a new unconnected one, the caller waiting.
        virtual void ResetImpl() = 0;
        // The I/O side; fatal "m_pObj != 0" without one.
        virtual ITcpSocket& GetImpl() = 0;
        virtual const ITcpSocket& GetImpl() const = 0;

        // From the I/O side, on NetThread: each posts one event.
        void Connected(SocketId id) override;
        void AllDataSent(SocketId id) override;
        void ReceiveData(boost::shared_ptr<SocketData> data) override;
        void Error(boost::shared_ptr<SocketError> error) override;

        void AssertState(ConnectionState expected) const;
        ITcpSocketToUser& Observer() const;

        ConnectionState m_state;
        ITcpSocketToUser* m_pObserver = nullptr;
        std::unique_ptr<MsgQueue> m_queue;
    };
}
