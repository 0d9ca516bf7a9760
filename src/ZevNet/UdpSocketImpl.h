#pragma once
// ZevNet::UdpSocket::UdpSocketImpl: the I/O side of a UDP socket. Made, used
// and destroyed on NetThread only (m_context checks every step); it reports
// to its UdpSocket, which posts to the owner's thread. An IPv4 socket is
// opened at construction and never reopened; when the system refuses (no
// descriptor left) it stays closed and every bind fails, so the process goes
// on. A name is sent to at its first address, whatever its family.

#include "Utils/ThreadContextChecker.h"
#include "ZevNet/AliveCallbackExt.h"
#include "ZevNet/InternalDnsResolver.h"
#include "ZevNet/UdpSocket.h"

#include <boost/asio/ip/udp.hpp>

namespace ZevNet
{
    class UdpSocket::UdpSocketImpl final
    {
    public:
        // Receive buffer of each datagram.
        static constexpr std::size_t c_bufferSize = 6144;

        UdpSocketImpl(IUdpSocketToUser& notify, SocketId id);
        ~UdpSocketImpl();

        // On the owner's side, never on NetThread ("!m_context.Current()"):
        // each runs on NetThread while the caller waits. Bind is fatal
        // "TryConvertUdpEndPoint(host, localEp)" for an address that is not
        // a literal address with a port.
        bool Bind(const HostAddr& host);
        HostAddr LocalHostInf() const;
        // Any thread: posts the datagram to NetThread.
        void Send(const Utils::ByteArray& data, const HostAddr& to);
        // Any thread: posts fn behind the datagrams posted before it.
        void AfterSent(const boost::function<void()>& fn);

    private:
        // On NetThread.
        bool TryBind(const boost::asio::ip::udp::endpoint& local);
        HostAddr ReadLocalHostInf() const;

        void OnSend(const Utils::ByteArray& data, const HostAddr& to);
        void OnResolve(const boost::system::error_code& ec,
                       const boost::asio::ip::udp::resolver::results_type& results, const Utils::ByteArray& data);
        void DoSend(const Utils::ByteArray& data, const boost::asio::ip::udp::endpoint& to);
        void StartReceive();
        void ReportError(const std::wstring& text, int code);

        Utils::SafeRef<NetThread> m_thread;
        boost::asio::ip::udp::socket m_socket;
        IUdpSocketToUser& m_notify;
        const SocketId m_id;
        InternalDnsResolver<boost::asio::ip::udp> m_resolver;
        Utils::ThreadContextChecker m_context;
        AliveCallbackExt m_alive;
    };
}
