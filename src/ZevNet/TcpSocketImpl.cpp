/*
 * Performs the actual socket work of one TCP connection on NetThread. The public operations are
 * called from another thread, assert that, and post their work to the socket's executor, where the
 * On... methods continue it. Connecting goes from OnConnect, through the resolver if needed, to
 * ConnectTo and OnConnected, which starts a read loop; sending goes through OnSend, Write and
 * OnWritten, one write at a time. m_ready is 1 while the connection is usable, and ReportError
 * sets it back to 0 before it notifies the owner side.
 */
#include "ZevNet/TcpSocketImpl.h"

#include "ESS/Exceptions.h"
#include "ZevNet/HostAddr2BoostEndpoint.h"

#include <boost/asio/write.hpp>

namespace ZevNet
{
    TcpSocketImpl::TcpSocketImpl(ITcpSocketToUser& notify, SocketId id)
        : m_thread(NetThread::Instance()),
          m_socket(boost::make_shared<boost::asio::ip::tcp::socket>(m_thread->GetIoContext())), m_id(id),
          m_notify(notify), m_resolver(m_thread->GetIoContext())
    {
    }

    TcpSocketImpl::TcpSocketImpl(ITcpSocketToUser& notify, SocketId id,
                                 const boost::shared_ptr<boost::asio::ip::tcp::socket>& accepted)
        : m_thread(NetThread::Instance()), m_socket(accepted), m_id(id), m_notify(notify), m_ready(1),
          m_resolver(m_thread->GetIoContext())
    {
        // No Connected is reported for an accepted socket: its owner side starts in stConn, and a
        // Connected event would fail the check for stGoesConn there.
        ReadOn(boost::make_shared<Utils::ByteArray>(c_readSize));
    }

    TcpSocketImpl::~TcpSocketImpl()
    {
        m_context.Assert();
        m_sendQueue.clear();
    }

    void TcpSocketImpl::ConnectToHost(const HostAddr& addr)
    {
        ESS_ASSERT(!m_context.Current());
        ESS_ASSERT(!m_ready.Get());
        boost::asio::post(m_socket->get_executor(), m_alive([this, addr] { OnConnect(addr); }));
    }

    void TcpSocketImpl::SendData(const Utils::ByteArray& data)
    {
        ESS_ASSERT(!m_context.Current());
        if (m_ready.Get() == 0)
        {
            return;
        }
        // Counted on the calling thread before the post, so UnsentBytes already includes data that
        // NetThread has not picked up yet.
        m_unsent += data.Size();
        boost::asio::post(m_socket->get_executor(), m_alive([this, data] { OnSend(data); }));
    }

    void TcpSocketImpl::PauseRead(bool paused)
    {
        ESS_ASSERT(!m_context.Current());
        boost::asio::post(m_socket->get_executor(), m_alive([this, paused] { OnPauseRead(paused); }));
    }

    void TcpSocketImpl::OnPauseRead(bool paused)
    {
        m_context.Assert();
        m_readPaused = paused;
        // A read still under way carries the loop on by itself through OnRead, so pausing and
        // resuming during it must not start a second one. Before the connection is up only the
        // flag is stored; OnConnected then starts reading according to it.
        if (!paused && !m_reading && m_ready.Get() != 0)
        {
            StartRead(boost::make_shared<Utils::ByteArray>(c_readSize));
        }
    }

    HostAddr TcpSocketImpl::LocalHostInf() const
    {
        return ReadAddress(true);
    }

    HostAddr TcpSocketImpl::PeerHostInf() const
    {
        return ReadAddress(false);
    }

    HostAddr TcpSocketImpl::ReadAddress(bool local) const
    {
        ESS_ASSERT(!m_context.Current());
        // The socket is used on NetThread, so the query runs there; the waiting caller makes the
        // captured this and local sufficient.
        return AsioUtils::RunSync(m_thread->GetIoContext(), [this, local] {
            m_context.Assert();
            boost::system::error_code ec;
            const auto endpoint = local ? m_socket->local_endpoint(ec) : m_socket->remote_endpoint(ec);
            return ec ? HostAddr() : HostAddr(endpoint.address(), endpoint.port());
        });
    }

    // TcpSocketBase answers this and Id() itself, from its own state and address, and does not
    // forward them here.
    bool TcpSocketImpl::IsConnected() const
    {
        throw ESS::NoReturnException(L"No return!", ESS_HERE);
    }

    SocketId TcpSocketImpl::Id() const
    {
        throw ESS::NoReturnException(L"No return!", ESS_HERE);
    }

    // The owner side disconnects by replacing this whole object, not by calling this.
    void TcpSocketImpl::Disconnect()
    {
        ESS_HALT(L"Unimplemented!");
    }

    void TcpSocketImpl::OnConnect(const HostAddr& addr)
    {
        m_context.Assert();
        auto endpoints = boost::make_shared<Endpoints>(1);
        // An address that converts directly fills the single prepared endpoint and needs no name
        // lookup.
        if (TryConvertTcpEndPoint(addr, endpoints->front()))
        {
            ConnectTo(endpoints, 0);
            return;
        }
        using Results = boost::asio::ip::tcp::resolver::results_type;
        m_resolver.Resolve(addr, [this](const boost::system::error_code& ec, const Results& results) {
            if (ec)
            {
                ReportError(ec);
                return;
            }
            // ConnectTo indexes the list without a check, so an empty result has to stop here.
            if (results.empty())
            {
                ReportError(L"Cannot resolve DNS name", -1);
                return;
            }
            auto resolved = boost::make_shared<Endpoints>();
            for (const auto& entry : results)
            {
                resolved->push_back(entry.endpoint());
            }
            ConnectTo(resolved, 0);
        });
    }

    void TcpSocketImpl::ConnectTo(const boost::shared_ptr<Endpoints>& endpoints, std::size_t index)
    {
        const boost::asio::ip::tcp::endpoint& endpoint = (*endpoints)[index];
        // Opened with the endpoint's own protocol. After a failed attempt OnConnected has closed
        // the socket, so a list mixing IPv4 and IPv6 gets a matching socket for each try.
        if (!m_socket->is_open())
        {
            boost::system::error_code ec;
            m_socket->open(endpoint.protocol(), ec);
            if (ec)
            {
                ReportError(ec);
                return;
            }
        }
        const boost::function<void(const boost::system::error_code&)> done =
            [this, endpoints, index](const boost::system::error_code& ec) { OnConnected(endpoints, index, ec); };
        m_socket->async_connect(endpoint, m_alive.Wrap(done));
    }

    void TcpSocketImpl::OnConnected(const boost::shared_ptr<Endpoints>& endpoints, std::size_t index,
                                    const boost::system::error_code& ec)
    {
        m_context.Assert();
        if (!ec)
        {
            // Set before the notification: an owner that answers Connected with SendData at once
            // would otherwise have its bytes dropped. The first read starts after the
            // notification, so Connected is queued ahead of any received data.
            m_ready.AtomicStore(1);
            m_notify.Connected(m_id);
            ReadOn(boost::make_shared<Utils::ByteArray>(c_readSize));
            return;
        }
        // With three endpoints, failures at index 0 and 1 move on to 1 and 2; a failure at 2 gives
        // 2 + 1 == 3 and is reported. Errors of the earlier attempts are not passed on.
        if (index + 1 == endpoints->size())
        {
            ReportError(ec);
            return;
        }
        boost::system::error_code closeEc;
        m_socket->close(closeEc);
        if (closeEc)
        {
            ReportError(closeEc);
            return;
        }
        ConnectTo(endpoints, index + 1);
    }

    void TcpSocketImpl::ReadOn(const boost::shared_ptr<Utils::ByteArray>& buffer)
    {
        // While paused the loop simply ends here and the buffer is released; OnPauseRead(false)
        // restarts it with a new one.
        if (!m_readPaused)
        {
            StartRead(buffer);
        }
    }

    void TcpSocketImpl::StartRead(const boost::shared_ptr<Utils::ByteArray>& buffer)
    {
        m_reading = true;
        // The handler owns the buffer, keeping its memory valid until the read completes. The
        // buffer must hold c_readSize bytes, since that length is offered whatever its current
        // size.
        const boost::function<void(const boost::system::error_code&, std::size_t)> done =
            [this, buffer](const boost::system::error_code& ec, std::size_t bytes) { OnRead(buffer, ec, bytes); };
        m_socket->async_read_some(boost::asio::buffer(buffer->Data(), c_readSize), m_alive.Wrap(done));
    }

    void TcpSocketImpl::OnRead(const boost::shared_ptr<Utils::ByteArray>& buffer,
                               const boost::system::error_code& ec, std::size_t bytes)
    {
        m_context.Assert();
        m_reading = false;
        // The peer closing its side in an orderly way also arrives as an error code (end of file),
        // so the owner hears it as Error.
        if (ec)
        {
            ReportError(ec);
            return;
        }
        if (bytes == 0)
        {
            // The buffer has not been resized yet, so it can serve again; after Resize below, a
            // new one is needed.
            ReadOn(buffer);
            return;
        }
        boost::system::error_code peerEc;
        const auto peer = m_socket->remote_endpoint(peerEc);
        if (peerEc)
        {
            ReportError(peerEc);
            return;
        }
        buffer->Resize(bytes);
        m_notify.ReceiveData(
            boost::make_shared<SocketData>(SocketData{m_id, HostAddr(peer.address(), peer.port()), *buffer}));
        ReadOn(boost::make_shared<Utils::ByteArray>(c_readSize));
    }

    void TcpSocketImpl::OnSend(const Utils::ByteArray& data)
    {
        m_context.Assert();
        // The connection may have failed after SendData checked m_ready, so the bytes counted
        // there are taken off again.
        if (m_ready.Get() == 0)
        {
            m_unsent -= data.Size();
            return;
        }
        // async_write may take several partial writes, and a second one started meanwhile could
        // mix its bytes into the first. Later arrays therefore wait in m_sendQueue, in order.
        if (m_writing)
        {
            m_sendQueue.push_back(data);
            return;
        }
        m_writing = true;
        Write(data);
    }

    void TcpSocketImpl::Write(const Utils::ByteArray& data)
    {
        // The handler holds the bytes until they are written.
        const boost::function<void(const boost::system::error_code&, std::size_t)> done =
            [this, data](const boost::system::error_code& ec, std::size_t bytes) { OnWritten(data, ec, bytes); };
        boost::asio::async_write(*m_socket, boost::asio::buffer(data.Data(), data.Size()), m_alive.Wrap(done));
    }

    void TcpSocketImpl::OnWritten(const Utils::ByteArray& data, const boost::system::error_code& ec,
                                  std::size_t bytes)
    {
        m_context.Assert();
        if (ec)
        {
            ReportError(ec);
            return;
        }
        if (bytes != data.Size())
        {
            ReportError(L"Cannot send all data", -1);
            return;
        }
        // Sends of 100 and 50 bytes make m_unsent 150; the first completion leaves 50 and writes
        // the queued array, the second leaves 0 and finds the queue empty. Only then is
        // AllDataSent reported, once for both. m_writing stays true in between, so new data keeps
        // joining the queue.
        m_unsent -= data.Size();
        if (!m_sendQueue.empty())
        {
            // Taken as a value because pop_front destroys the element.
            const Utils::ByteArray next = m_sendQueue.front();
            m_sendQueue.pop_front();
            Write(next);
            return;
        }
        m_writing = false;
        m_notify.AllDataSent(m_id);
    }

    void TcpSocketImpl::ReportError(const boost::system::error_code& ec)
    {
        ReportError(ErrorText(ec), ec.value());
    }

    void TcpSocketImpl::ReportError(const std::wstring& text, int code)
    {
        // Cleared first, so SendData calls made before the owner has handled the Error event drop
        // their data instead of posting it.
        m_ready.AtomicStore(0);
        m_notify.Error(boost::make_shared<SocketError>(SocketError{m_id, text, code, false}));
        m_alive.ResetCallbacks();
    }
}
