/*
 * Moves datagrams between an owner on a message thread and an IPv4 socket on NetThread. Bind and
 * LocalHostInf wait for their answer through RunSync, while SendData and AfterSent post and
 * return. A successful bind starts a chain in which each completed receive reports its datagram
 * and starts the next. Reports pass through the private ReceiveData and SocketErrorOccur of
 * UdpSocket, which queue them for the owner. A bind must succeed before anything is sent.
 */
#include "ZevNet/UdpSocket.h"

#include "ZevNet/HostAddr2BoostEndpoint.h"
#include "ZevNet/UdpSocketImpl.h"

#include <fmt/xchar.h>

namespace ZevNet
{
    UdpSocket::UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& owner)
        : iCore::MsgObject(thread), m_owner(owner)
    {
        m_impl.Reset([this] { return new UdpSocketImpl(*this, Id()); });
    }

    UdpSocket::UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& owner,
                         const HostAddr& local)
        : UdpSocket(thread, owner)
    {
        // The delegated constructor has finished by now, so the object counts as constructed and a
        // throw from here runs the destructor, which clears m_impl. For a busy port 5000 the text
        // is "Can`t bind to port 5000".
        if (!Bind(local))
        {
            // A service in place of a port counts as no port.
            const int port = local.Service().empty() ? local.Port() : -1;
            ESS_THROW_PAYLOAD(BindError, L"Can`t bind to port " + std::to_wstring(port), boost::any());
        }
    }

    UdpSocket::~UdpSocket()
    {
        // The I/O side goes first, while this object can still take its
        // events; what it queued is then dropped with the message object.
        m_impl.Clear();
    }

    bool UdpSocket::Bind(const HostAddr& local)
    {
        const bool bound = m_impl->Bind(local);
        // Set after the I/O side has answered, so a SendData on another thread passes its
        // assertion only once the socket is bound.
        m_binded = bound;
        return bound;
    }

    void UdpSocket::SendData(const Utils::ByteArray& data, const HostAddr& to)
    {
        ESS_ASSERT(m_binded);
        ESS_ASSERT(!data.IsEmpty());
        m_impl->Send(data, to);
    }

    void UdpSocket::AfterSent(const boost::function<void()>& fn)
    {
        m_impl->AfterSent(fn);
    }

    HostAddr UdpSocket::LocalHostInf() const
    {
        ESS_ASSERT(m_binded);
        return m_impl->LocalHostInf();
    }

    void UdpSocket::ReceiveData(boost::shared_ptr<SocketData> data)
    {
        // Called on NetThread. The functor captures this, so nothing may be queued once
        // destruction has been requested.
        ESS_ASSERT(!getDestroyRequested());
        PutFunctor([this, data] { m_owner->ReceiveData(data); });
    }

    void UdpSocket::SocketErrorOccur(boost::shared_ptr<SocketError> error)
    {
        ESS_ASSERT(!getDestroyRequested());
        PutFunctor([this, error] { m_owner->SocketErrorOccur(error); });
    }

    // m_thread is initialized first because the socket and the resolver both take their io_context
    // from it.
    UdpSocket::UdpSocketImpl::UdpSocketImpl(IUdpSocketToUser& notify, SocketId id)
        : m_thread(NetThread::Instance()), m_socket(m_thread->GetIoContext()), m_notify(notify), m_id(id),
          m_resolver(m_thread->GetIoContext())
    {
        boost::system::error_code ec;
        m_socket.open(boost::asio::ip::udp::v4(), ec);
    }

    UdpSocket::UdpSocketImpl::~UdpSocketImpl()
    {
        m_context.Assert();
    }

    bool UdpSocket::UdpSocketImpl::Bind(const HostAddr& host)
    {
        boost::asio::ip::udp::endpoint localEp;
        // The conversion that fills localEp sits inside the assertion, so ESS_ASSERT must evaluate
        // its argument in every build.
        ESS_ASSERT(TryConvertUdpEndPoint(host, localEp));
        // On NetThread, RunSync would wait for work that only the waiting thread could do.
        ESS_ASSERT(!m_context.Current());
        return AsioUtils::RunSync(m_thread->GetIoContext(), [this, &localEp] { return TryBind(localEp); });
    }

    HostAddr UdpSocket::UdpSocketImpl::LocalHostInf() const
    {
        ESS_ASSERT(!m_context.Current());
        return AsioUtils::RunSync(m_thread->GetIoContext(), [this] { return ReadLocalHostInf(); });
    }

    bool UdpSocket::UdpSocketImpl::TryBind(const boost::asio::ip::udp::endpoint& local)
    {
        m_context.Assert();
        // The socket is IPv4 only: an IPv6 address is refused here.
        boost::system::error_code ec;
        m_socket.bind(local, ec);
        if (ec)
        {
            return false;
        }
        // Only after the bind, and once for it: from here the chain keeps itself going, with one
        // receive outstanding at a time.
        StartReceive();
        return true;
    }

    HostAddr UdpSocket::UdpSocketImpl::ReadLocalHostInf() const
    {
        m_context.Assert();
        boost::system::error_code ec;
        const boost::asio::ip::udp::endpoint local = m_socket.local_endpoint(ec);
        return ec ? HostAddr() : HostAddr(local.address(), local.port());
    }

    void UdpSocket::UdpSocketImpl::Send(const Utils::ByteArray& data, const HostAddr& to)
    {
        // Both arguments are captured by value because the caller goes on before OnSend runs.
        boost::asio::post(m_socket.get_executor(), m_alive([this, data, to] { OnSend(data, to); }));
    }

    void UdpSocket::UdpSocketImpl::AfterSent(const boost::function<void()>& fn)
    {
        // NetThread runs what is posted in order, and a send on an idle
        // datagram socket is made at once when it is started.
        boost::asio::post(m_socket.get_executor(), m_alive(fn));
    }

    void UdpSocket::UdpSocketImpl::OnSend(const Utils::ByteArray& data, const HostAddr& to)
    {
        m_context.Assert();
        boost::asio::ip::udp::endpoint endpoint;
        // A literal address is sent to at once, a name only after its lookup. A datagram for a
        // name can therefore be overtaken by a later one for a literal address.
        if (TryConvertUdpEndPoint(to, endpoint))
        {
            DoSend(data, endpoint);
            return;
        }
        using Results = boost::asio::ip::udp::resolver::results_type;
        m_resolver.Resolve(to, [this, data](const boost::system::error_code& ec, const Results& results) {
            OnResolve(ec, results, data);
        });
    }

    void UdpSocket::UdpSocketImpl::OnResolve(const boost::system::error_code& ec,
                                             const boost::asio::ip::udp::resolver::results_type& results,
                                             const Utils::ByteArray& data)
    {
        m_context.Assert();
        // The system's resolver reports a name that has no address as "host
        // not found" rather than as an empty list: either is that one error.
        if (ec == boost::asio::error::host_not_found || (!ec && results.empty()))
        {
            // The code -1 marks this case, which has no system error value when the list was
            // merely empty. Other resolver failures, such as a temporary one, keep their own text
            // and value below.
            ReportError(L"Cannot resolve DNS name", -1);
            return;
        }
        if (ec)
        {
            ReportError(ErrorText(ec), ec.value());
            return;
        }
        // Whatever its family: an IPv6 one fails on this IPv4 socket.
        DoSend(data, results.begin()->endpoint());
    }

    void UdpSocket::UdpSocketImpl::DoSend(const Utils::ByteArray& data, const boost::asio::ip::udp::endpoint& to)
    {
        // The handler holds the bytes until the send has completed.
        const boost::function<void(const boost::system::error_code&, std::size_t)> done =
            [this, data](const boost::system::error_code& ec, std::size_t sent) {
                m_context.Assert();
                // Checked before the size: a failed send transfers fewer bytes than asked and
                // would otherwise end in the halt below. The error concerns this datagram only;
                // receiving and later sends go on.
                if (ec)
                {
                    ReportError(ErrorText(ec), ec.value());
                    return;
                }
                // A datagram goes out whole or not at all, so a success with 60 of 100 bytes would
                // break a basic assumption and is fatal.
                if (sent != data.Size())
                {
                    ESS_HALT(fmt::format(L"Not all data was transferred. Expected: {} transferred: {}", data.Size(),
                                         sent));
                }
            };
        m_socket.async_send_to(boost::asio::buffer(data.Data(), data.Size()), to, m_alive.Wrap(done));
    }

    void UdpSocket::UdpSocketImpl::StartReceive()
    {
        m_context.Assert();
        // Each receive gets its own buffer and sender, owned by the handler, because the system
        // fills them after this method has returned.
        auto buffer = boost::make_shared<Utils::ByteArray>(c_bufferSize);
        auto sender = boost::make_shared<boost::asio::ip::udp::endpoint>();
        const boost::function<void(const boost::system::error_code&, std::size_t)> done =
            [this, buffer, sender](const boost::system::error_code& ec, std::size_t received) {
                m_context.Assert();
                if (ec)
                {
                    // Receiving ends here; the socket stays bound and sends.
                    ReportError(ErrorText(ec), ec.value());
                    return;
                }
                // Cuts the buffer to the datagram before it is passed on: 200 bytes received leave
                // a size of 200, not 6144. An empty datagram is still reported, with size 0.
                buffer->Resize(received);
                // A sender without a port is reported as the empty address.
                const HostAddr from = sender->port() == 0 ? HostAddr() : HostAddr(sender->address(), sender->port());
                m_notify.ReceiveData(boost::make_shared<SocketData>(SocketData{m_id, from, *buffer}));
                // Started after the report, so datagrams reach the owner in the order they were
                // received.
                StartReceive();
            };
        m_socket.async_receive_from(boost::asio::buffer(buffer->Data(), c_bufferSize), *sender, m_alive.Wrap(done));
    }

    // Only reports: it closes nothing and cancels nothing, so the socket stays usable and several
    // errors may follow one another.
    void UdpSocket::UdpSocketImpl::ReportError(const std::wstring& text, int code)
    {
        m_notify.SocketErrorOccur(boost::make_shared<SocketError>(SocketError{m_id, text, code, false}));
    }
}
