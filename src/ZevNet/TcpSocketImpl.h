#pragma once
// ZevNet::TcpSocketImpl: the I/O side of a TcpSocket. Made, used and
// destroyed on NetThread (checked). Its owner side calls ConnectToHost,
// SendData, PauseRead, UnsentBytes and the address reads from its own
// thread, never from NetThread ("!m_context.Current()"): the first three
// post to NetThread, UnsentBytes reads an atomic count, the address reads
// run there while the caller waits. IsConnected, Id and Disconnect belong to the
// owner side only. It reports to the owner side at most one error, and
// nothing after it: reporting resets the alive-callback generation, so the
// read, a write in flight and a resolution all fall silent.

#include "Utils/AtomicTypes.h"
#include "Utils/ThreadContextChecker.h"
#include "ZevNet/AliveCallbackExt.h"
#include "ZevNet/InternalDnsResolver.h"
#include "ZevNet/NetThread.h"
#include "ZevNet/TcpSocketBase.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <deque>
#include <vector>

namespace ZevNet
{
    class TcpSocketImpl final : public ITcpSocket
    {
    public:
        // Each read uses a new buffer of this size.
        static constexpr std::size_t c_readSize = 4096;

        // Unconnected.
        TcpSocketImpl(ITcpSocketToUser& notify, SocketId id);
        // Around an accepted connection: ready, and reading at once.
        TcpSocketImpl(ITcpSocketToUser& notify, SocketId id,
                      const boost::shared_ptr<boost::asio::ip::tcp::socket>& accepted);
        ~TcpSocketImpl() override;

        // From the owner's side: post to NetThread. Bytes given while the
        // connection is not usable (its error is on its way) are dropped.
        void ConnectToHost(const HostAddr& addr) override;
        void SendData(const Utils::ByteArray& data) override;
        void PauseRead(bool paused) override;
        // From the owner's side, without waiting: counted there as bytes are
        // handed over, and on NetThread as they are written or dropped.
        std::size_t UnsentBytes() const override { return m_unsent.load(); }

        // From the owner's side: read on NetThread while the caller waits.
        HostAddr LocalHostInf() const override;
        HostAddr PeerHostInf() const override;

        // Never called: ESS::NoReturnException "No return!" (thrown directly,
        // past the hooks), and the fatal "Unimplemented!".
        bool IsConnected() const override;
        SocketId Id() const override;
        void Disconnect() override;

    private:
        using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

        // The local or the peer address, read on NetThread while the caller
        // waits; the empty address when it cannot be read.
        HostAddr ReadAddress(bool local) const;
        void OnConnect(const HostAddr& addr);
        void ConnectTo(const boost::shared_ptr<Endpoints>& endpoints, std::size_t index);
        void OnConnected(const boost::shared_ptr<Endpoints>& endpoints, std::size_t index,
                         const boost::system::error_code& ec);
        void StartRead(const boost::shared_ptr<Utils::ByteArray>& buffer);
        // Reads on unless reading is paused.
        void ReadOn(const boost::shared_ptr<Utils::ByteArray>& buffer);
        void OnPauseRead(bool paused);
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
        std::atomic<std::size_t> m_unsent{0};
        bool m_readPaused = false;
        bool m_reading = false;  // a read is under way
    };
}
