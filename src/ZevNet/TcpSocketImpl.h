#pragma once
// ZevNet::TcpSocketImpl: the I/O side of a TcpSocket. Made, used and
// destroyed on NetThread (checked); its owner side posts to it and reads its
// addresses through blocking calls. It reports to the owner side at most
// one error, and nothing after it: reporting resets the alive-callback
// generation, so the read, a write in flight and a resolution all fall
// silent.

#include "Utils/AtomicTypes.h"
#include "Utils/ThreadContextChecker.h"
#include "ZevNet/AliveCallbackExt.h"
#include "ZevNet/InternalDnsResolver.h"
#include "ZevNet/TcpSocket.h"

#include <boost/asio/ip/tcp.hpp>

#include <deque>
#include <vector>

namespace ZevNet
{
    class TcpSocketImpl final
    {
    public:
        // Each read uses a new buffer of this size.
        static constexpr std::size_t c_readSize = 4096;

        // Unconnected.
        TcpSocketImpl(ITcpSocketToUser& notify, SocketId id);
        // Around an accepted connection: ready, and reading at once.
        TcpSocketImpl(ITcpSocketToUser& notify, SocketId id,
                      const boost::shared_ptr<boost::asio::ip::tcp::socket>& accepted);
        ~TcpSocketImpl();

        // From the owner's side: post to NetThread.
        void ConnectToHost(const HostAddr& addr);
        void SendData(const Utils::ByteArray& data);
        bool IsReady() const { return m_ready.Get() != 0; }

        // On NetThread.
        HostAddr LocalHostInf() const;
        HostAddr PeerHostInf() const;

    private:
        using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

        void OnConnect(const HostAddr& addr);
        void ConnectTo(const boost::shared_ptr<Endpoints>& endpoints, std::size_t index);
        void OnConnected(const boost::shared_ptr<Endpoints>& endpoints, std::size_t index,
                         const boost::system::error_code& ec);
        void StartRead(const boost::shared_ptr<Utils::ByteArray>& buffer);
        void OnRead(const boost::shared_ptr<Utils::ByteArray>& buffer, const boost::system::error_code& ec,
                    std::size_t bytes);
        void OnSend(const Utils::ByteArray& data);
        void Write(const Utils::ByteArray& data);
        void OnWritten(const Utils::ByteArray& data, const boost::system::error_code& ec, std::size_t bytes);
        void ReportError(const boost::system::error_code& ec);
        void ReportError(const std::wstring& text, int code);

        AliveCallbackExt m_alive;
        Utils::ThreadContextChecker m_context;
        Utils::SafeRef<NetThread> m_thread;
        boost::shared_ptr<boost::asio::ip::tcp::socket> m_socket;
        const SocketId m_id;
        ITcpSocketToUser& m_notify;
        // 1 while the connection is established and usable; read by the owner.
        Utils::AtomicInt m_ready;
        InternalDnsResolver<boost::asio::ip::tcp> m_resolver;
        std::deque<Utils::ByteArray> m_sendQueue;
        bool m_writing = false;
    };
}
