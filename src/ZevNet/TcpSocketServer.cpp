/*
 * Carries listen requests from the owner's thread to an acceptor on NetThread, and accepted
 * connections back the other way. A request runs through m_impl.Run and yields a StepResult, which
 * turns into an exception or a bool once back on the owner's thread. Finished accepts arrive in
 * OnAccept, which calls the private notify methods of TcpSocketServer; these just queue a functor,
 * so m_owner is used on the message thread alone. m_alive ties pending accepts to the Listen that
 * started them.
 */
#include "ZevNet/TcpSocketServer.h"

#include "ZevNet/AliveCallbackExt.h"
#include "ZevNet/HostAddr2BoostEndpoint.h"

#include <boost/system/system_error.hpp>

namespace ZevNet
{
    namespace
    {
        // A failed step of Listen or Address, carried back to the owner's
        // thread and thrown there.
        struct StepResult
        {
            // Kept apart from ec because a refused bind is no exception: it gives ok false with ec
            // clear, while a failed open gives ok false with ec set.
            bool ok = true;
            boost::system::error_code ec;
            // Points to string literals, so it stays valid when the result crosses threads.
            const char* step = "";
        };

        // Tests ec, not ok: a refused bind passes through, and a failed Address, which leaves ok
        // true, still throws.
        void ThrowIfFailed(const StepResult& result)
        {
            if (result.ec)
            {
                throw boost::system::system_error(result.ec, result.step);
            }
        }

        TcpError MakeTcpError(const boost::system::error_code& ec)
        {
            return TcpError{ErrorText(ec), ec.value()};
        }
    }

    class TcpSocketServer::TcpServerImpl final
    {
    public:
        static constexpr int c_accepts = 50;
        static constexpr int c_backlog = 128;

        explicit TcpServerImpl(ITcpServerImplNotify& notify)
            : m_thread(NetThread::Instance()), m_acceptor(m_thread->GetIoContext()), m_notify(notify)
        {
        }

        ~TcpServerImpl()
        {
            // The error_code overload keeps a failing close from throwing out of the destructor.
            boost::system::error_code ec;
            m_acceptor.close(ec);
        }

        StepResult Listen(const boost::asio::ip::tcp::endpoint& local, AcceptMode mode)
        {
            // The accepts that the close below cancels must report nothing.
            m_alive.ResetCallbacks();
            m_mode = mode;
            StepResult result;
            boost::system::error_code ec;
            // open fails on an acceptor that is already open, so a repeated Listen has to close
            // first. The outcome of the close is not examined; open overwrites ec.
            m_acceptor.close(ec);
            m_acceptor.open(local.protocol(), ec);
            if (Failed(ec, result, "open"))
            {
                return result;
            }
            // Belongs between open and bind: it needs a descriptor, and the option has its effect
            // at bind.
            m_acceptor.set_option(boost::asio::socket_base::reuse_address(false), ec);
            if (Failed(ec, result, "set_option"))
            {
                return result;
            }
            m_acceptor.bind(local, ec);
            if (ec)
            {
                // Refused: reported by the result alone.
                result.ok = false;
                return result;
            }
            m_acceptor.listen(c_backlog, ec);
            if (Failed(ec, result, "listen"))
            {
                return result;
            }
            for (int i = 0; i < c_accepts; ++i)
            {
                StartAccept();
            }
            return result;
        }

        StepResult Address(HostAddr& out) const
        {
            StepResult result;
            const auto local = m_acceptor.local_endpoint(result.ec);
            if (!result.ec)
            {
                out = HostAddr(local.address(), local.port());
            }
            // Set on success too; ThrowIfFailed reads step only when ec is set.
            result.step = "local_endpoint";
            return result;
        }

    private:
        static bool Failed(const boost::system::error_code& ec, StepResult& result, const char* step)
        {
            if (ec)
            {
                result.ok = false;
                result.ec = ec;
                result.step = step;
            }
            return bool(ec);
        }

        void StartAccept()
        {
            // async_accept works on references to both objects, so the handler shares their
            // ownership until it has run.
            auto socket = boost::make_shared<boost::asio::ip::tcp::socket>(m_acceptor.get_executor());
            auto peer = boost::make_shared<boost::asio::ip::tcp::endpoint>();
            const boost::function<void(const boost::system::error_code&)> done =
                [this, socket, peer](const boost::system::error_code& ec) { OnAccept(ec, socket, peer); };
            m_acceptor.async_accept(*socket, *peer, m_alive.Wrap(done));
        }

        void OnAccept(const boost::system::error_code& ec,
                      const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket,
                      const boost::shared_ptr<boost::asio::ip::tcp::endpoint>& peer)
        {
            if (ec || !m_acceptor.is_open())
            {
                // The first failure closes the acceptor, and every accept
                // still outstanding then ends as aborted, whatever it came
                // to: the system may already have failed it with the same
                // error, or completed it with a connection that is dropped.
                const boost::system::error_code reported =
                    m_acceptor.is_open() ? ec : boost::system::error_code(boost::asio::error::operation_aborted);
                // With 50 accepts outstanding, the first failure is reported with its own error
                // and the other 49 follow as operation_aborted, unless a new Listen silences them
                // first.
                m_notify.ServerError(MakeTcpError(reported));
                boost::system::error_code closeEc;
                socket->close(closeEc);
                m_acceptor.close(closeEc);
                return;
            }
            boost::system::error_code peerEc;
            const auto remote = socket->remote_endpoint(peerEc);
            if (peerEc)
            {
                // The peer reset the connection before it was handed over:
                // drop it and accept another in its place.
                boost::system::error_code closeEc;
                socket->close(closeEc);
                // Done in both modes: the dropped connection was not handed over, so FiftyInAll
                // can still reach its 50.
                StartAccept();
                return;
            }
            if (remote != *peer)
            {
                ESS_HALT(L"socket->remote_endpoint() == *ep");
            }
            m_notify.NewConnection(socket);
            // After 20 connections handed over, FiftyInAll has 30 accepts left and Continuous
            // still has 50.
            if (m_mode == AcceptMode::Continuous)
            {
                StartAccept();
            }
        }

        // Declared before m_acceptor, whose initializer takes the io_context from it.
        Utils::SafeRef<NetThread> m_thread;
        boost::asio::ip::tcp::acceptor m_acceptor;
        ITcpServerImplNotify& m_notify;
        AliveCallbackExt m_alive;
        AcceptMode m_mode = AcceptMode::FiftyInAll;
    };

    TcpSocketServer::TcpSocketServer(iCore::MsgThread& thread, const Utils::SafeRef<ITcpServerToUser>& owner)
        : iCore::MsgObject(thread), m_owner(owner)
    {
        m_impl.Reset([this] { return new TcpServerImpl(*this); });
    }

    TcpSocketServer::~TcpSocketServer()
    {
        // The owner is let go first, then the I/O side is removed while this object can still take
        // its calls. Anything it queues meanwhile waits for this same thread, so no functor meets
        // the emptied m_owner here.
        m_owner = Utils::SafeRef<ITcpServerToUser>();
        m_impl.Clear();
    }

    bool TcpSocketServer::Listen(const HostAddr& local, AcceptMode mode)
    {
        // The alias gives the assertion the text "!addr.IsEmpty()" that the header documents.
        const HostAddr& addr = local;
        ESS_ASSERT(!addr.IsEmpty());
        boost::asio::ip::tcp::endpoint endpoint;
        if (!TryConvertTcpEndPoint(local, endpoint))
        {
            ESS_HALT(L"Wrong local address");
        }
        // endpoint can be captured by reference because Run returns only after the I/O side has
        // finished with it.
        const StepResult result = m_impl.Run([this, &endpoint, mode] { return m_impl->Listen(endpoint, mode); });
        ThrowIfFailed(result);
        // False is left for a refused bind alone, such as a port already in use; the other
        // failures have thrown above.
        return result.ok;
    }

    HostAddr TcpSocketServer::Address() const
    {
        HostAddr address;
        ThrowIfFailed(m_impl.Run([this, &address] { return m_impl->Address(address); }));
        return address;
    }

    void TcpSocketServer::NewConnection(boost::shared_ptr<boost::asio::ip::tcp::socket> socket)
    {
        // Runs on NetThread. The functor shares ownership of the raw socket while it is queued,
        // and the TcpSocket is built on the owner's thread, to which it is then bound.
        PutFunctor([this, socket] { m_owner->NewConnection(CreateAcceptedSocket(getMsgThread(), socket)); });
    }

    void TcpSocketServer::ServerError(TcpError error)
    {
        PutFunctor([this, error] { m_owner->ServerError(error); });
    }

    boost::shared_ptr<TcpSocket> CreateAcceptedSocket(iCore::MsgThread& thread,
                                                      const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket)
    {
        return boost::make_shared<TcpSocket>(thread, socket);
    }
}
