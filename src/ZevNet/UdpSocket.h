#pragma once
// ZevNet::UdpSocket: an IPv4 datagram socket for an object that lives on an
// iCore message thread. The owner creates it on its thread, binds it to a
// literal local IPv4 address (an IPv6 one is refused), hands it datagrams
// for any destination (a literal address, or a name that is resolved anew
// for every datagram and sent to at its first address; an IPv6 destination
// comes back as an error event) and gets
// every received datagram, with its sender, and every failure as events on
// its own thread, in the order NetThread produced them.
//
// Split in two: this owner-side message object, and the I/O side
// (UdpSocketImpl), which exists only on NetThread and is created and
// deleted there while the owner waits. Every completion of the I/O side is
// guarded, so none runs once it is gone; events queued for a socket that is
// destroyed are not delivered.
//
// Threads: the constructors, Bind, LocalHostInf and the destructor on the
// owner's thread (never on NetThread: "!m_context.Current()"); SendData from
// any thread once bound. The I/O side posts events only until this object's
// destruction has begun (asserted).
// An address from configuration must be checked with TryConvertUdpEndPoint
// before it reaches Bind (fatal otherwise).

#include "ESS/Exceptions.h"
#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "ZevNet/NetThread.h"
#include "ZevNet/SocketRecords.h"
#include "iCore/MsgObject.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>

namespace ZevNet
{
    class IUdpSocketToUser : public Utils::IBasicInterface
    {
    public:
        virtual void ReceiveData(boost::shared_ptr<SocketData> data) = 0;
        virtual void SocketErrorOccur(boost::shared_ptr<SocketError> error) = 0;
    };

    class UdpSocket : public iCore::MsgObject, private IUdpSocketToUser, private SocketIdBase, boost::noncopyable
    {
    public:
        // Thrown by the binding constructor: "Can`t bind to port <port>".
        class BindError : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Open but unbound: nothing is received, sending is not allowed.
        UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& owner);
        // Bound to local, or BindError.
        UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& owner, const HostAddr& local);
        ~UdpSocket() override;

        // Binds to a literal address and port and starts receiving; false
        // when the system refuses (nothing is reported). Fatal
        // "TryConvertUdpEndPoint(host, localEp)" for an address that is not
        // a literal address with a port.
        bool Bind(const HostAddr& local);
        // Hands over one datagram and returns at once; failures come back as
        // SocketErrorOccur. Fatal "m_binded" before a successful bind,
        // "!data.IsEmpty()" for no bytes.
        void SendData(const Utils::ByteArray& data, const HostAddr& to);
        // Any thread: fn runs on NetThread once every datagram handed over
        // before this call has been given to the system (or has failed), a
        // destination name still being resolved aside; never when this socket
        // is gone first.
        void AfterSent(const boost::function<void()>& fn);
        // The bound address and port; the empty address when it cannot be read.
        HostAddr LocalHostInf() const;

        SocketId Id() const { return this; }

        class UdpSocketImpl;

    private:
        void ReceiveData(boost::shared_ptr<SocketData> data) override;
        void SocketErrorOccur(boost::shared_ptr<SocketError> error) override;

        Utils::SafeRef<IUdpSocketToUser> m_owner;
        BlockedCreate<UdpSocketImpl> m_impl;
        // Written by Bind on the owner's thread, read by SendData anywhere.
        std::atomic<bool> m_binded{false};
    };
}
