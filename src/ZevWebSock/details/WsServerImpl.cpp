/*
 * Opens a TCP listener and hands accepted connections to the server's owner as events.
 * Construction binds, listens, reports the bound address and starts the first accept; from then on
 * each completion starts the next accept, at once or after a pause, so the loop sustains itself.
 * An accepted socket is parked in a list, and the event carries only a getter that takes it out of
 * that list by descriptor. Setup failures surface as exceptions, which the factory function
 * converts into an error value.
 */
#include "ZevWebSock/details/WsServerImpl.h"

#include "Utils/StringUtils.h"
#include "ZevWebSock/details/DetailStats.h"
#include "ZevWebSock/details/WsBeastAddress.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace ZevWebSock
{
    namespace details
    {
        namespace
        {
            // Accept failures that last until descriptors or memory come
            // free: retrying at once would spin "AsioIo".
            bool IsResourceShortage(const boost::system::error_code& code)
            {
                // The number is compared only together with its category, since the same value in
                // another category means a different error.
                const int value = code.value();
                return code.category() == boost::system::system_category() &&
                       (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
            }

            constexpr std::chrono::milliseconds c_acceptRetryDelay{100};
            constexpr int c_listenBacklog = 128;
        }

        // Exactly one of the two result fields is set. The handler order matters: boost's
        // system_error derives from std::exception, so the general handler placed first would
        // swallow its error code.
        WsServerImpl::CreateResult WsServerImpl::Create(AsioUtils::IoContextRef& context,
                                                        const WebSockSrvOptions& options,
                                                        const WsSrvEvRef& callback)
        {
            CreateResult res;
            try
            {
                res.m_server = std::make_unique<WsServerImpl>(context, options, callback);
            }
            catch (const boost::system::system_error& e)
            {
                res.m_err = WsError(ToWsErrorType(e.code()), ToString(e, std::wstring()));
            }
            catch (const WsErrorException& e)
            {
                res.m_err = e.Value();
            }
            catch (const std::exception& e)
            {
                res.m_err = WsError(WsErrorType::CannotCreateServer, Utils::LocaleStringToUnicode(e.what()));
            }
            return res;
        }

        WsServerImpl::WsServerImpl(AsioUtils::IoContextRef& context, const WebSockSrvOptions& options,
                                   const WsSrvEvRef& callback)
            : m_log("SrvImpl", false), m_context(context), m_opt(options), m_callback(callback),
              m_acceptor(context.Context()), m_accepting(context.Context()), m_retryTimer(context.Context())
        {
            ESS_ASSERT(m_callback);
            m_log(*ZevLogV2::g_info, L"Server options '{}'", m_opt.ToString());
            if (m_opt.m_sslCfg)
            {
                m_log(*ZevLogV2::g_warning, "TLS is not available: the server listens on plain WebSocket");
            }
            Initialize();
            DetStatsInstance().LockPtr()->m_srv += 1;
            const ZevNet::HostAddr addr = GetLocalAddress();
            m_log(*ZevLogV2::g_info, "Listening the address {}:{} {}", addr.Host(), addr.Port(), "ws");
            // Queued before the first accept starts, so the owner is sent the listening address
            // ahead of any connection.
            m_callback.AsyncCall(WsSrvEvent(SrvEvents::Listen{addr}));
            AsyncAccept();
        }

        // Members are destroyed in reverse order of declaration: the alive guard goes first, then
        // the function host, and only then the pending sockets, timer and acceptor. Keep those two
        // last in the class.
        WsServerImpl::~WsServerImpl() = default;

        void WsServerImpl::Initialize()
        {
            const int port = m_opt.m_addr.Port();
            // Checked before the cast below, which would wrap silently: 65536 would become 0 and
            // listen on a port picked by the system.
            if (port < 0 || port > 65535)
            {
                const std::wstring text = fmt::format(L"Listen port {} is outside 0..65535", port);
                ESS::DoExceptionEx<WsErrorException, WsError>(text, ESS_HERE,
                                                              WsError(WsErrorType::CannotCreateServer, text));
            }
            // make_address parses literal IP addresses only; a host name throws here and ends up
            // as the error of Create.
            const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(m_opt.m_addr.Host()),
                                                          static_cast<unsigned short>(port));
            m_acceptor.open(endpoint.protocol());
            m_acceptor.set_option(boost::asio::socket_base::reuse_address(false));
            m_acceptor.bind(endpoint);
            m_acceptor.listen(c_listenBacklog);
        }

        ZevNet::HostAddr WsServerImpl::GetLocalAddress()
        {
            // Asked from the acceptor, not the options: with port 0 the system picks the real port
            // during bind.
            const AddressResult res = LocalHostInf(m_acceptor);
            if (!res)
            {
                ESS::DoExceptionEx<WsErrorException, WsError>(L"WsErrorException", ESS_HERE, res.Err());
            }
            return res.Val();
        }

        void WsServerImpl::AsyncAccept()
        {
            // async_accept needs a peer socket that is not open, and it must outlive the
            // operation, hence a fresh one in a member each time.
            m_accepting = boost::asio::ip::tcp::socket(m_context.Context());
            m_acceptor.async_accept(m_accepting, m_alive->Make(boost::function<void(boost::system::error_code)>(
                                                     [this](boost::system::error_code code) { OnAccept(code); })));
        }

        void WsServerImpl::OnAccept(const boost::system::error_code& code)
        {
            if (code)
            {
                m_log(*ZevLogV2::g_warning, L"Accepting failed: {}", ToString(code, true, std::wstring()));
                // Other failures concern a single connection attempt, so the loop goes straight on
                // to the next accept.
                if (IsResourceShortage(code))
                {
                    RetryAcceptLater();
                    return;
                }
            }
            else
            {
                const WebSockHandle handle = StorePendingSocket(std::move(m_accepting));
                m_callback.AsyncCall(WsSrvEvent(SrvEvents::Connected{handle.Getter()}));
            }
            AsyncAccept();
        }

        void WsServerImpl::RetryAcceptLater()
        {
            // No accept is outstanding during the pause; new connections wait in the listen
            // backlog meanwhile.
            m_retryTimer.expires_after(c_acceptRetryDelay);
            m_retryTimer.async_wait(m_alive->Make(boost::function<void(boost::system::error_code)>(
                [this](boost::system::error_code) { AsyncAccept(); })));
        }

        WebSockHandle WsServerImpl::StorePendingSocket(boost::asio::ip::tcp::socket socket)
        {
            // Read before the move, which leaves the source without a descriptor. The getter
            // captures this number because positions in the vector shift as sockets are added and
            // taken.
            const SocketNativeHandleType id = socket.native_handle();
            m_pendingSockets.push_back(std::move(socket));
            return WebSockHandle(m_fnHost.DoMake<false>([this, id]() -> boost::optional<boost::asio::ip::tcp::socket> {
                return GetPendingSocketById(id);
            }));
        }

        boost::asio::ip::tcp::socket WsServerImpl::GetPendingSocketById(SocketNativeHandleType id)
        {
            const auto it = std::find_if(m_pendingSockets.begin(), m_pendingSockets.end(),
                                         [id](boost::asio::ip::tcp::socket& s) { return s.native_handle() == id; });
            ESS_ASSERT(it != m_pendingSockets.end());
            // Moved out before the erase, which would otherwise close the connection. With its
            // entry gone, a socket can be handed out only once.
            boost::asio::ip::tcp::socket socket = std::move(*it);
            m_pendingSockets.erase(it);
            return socket;
        }
    }
}
