/*
 * Runs the client's opening sequence as a chain of asynchronous steps: the constructor starts the
 * resolve, and OnResolve, OnConnect and OnHandshake each start the next step or report the
 * outcome. A failure at any step ends the chain with one callback, and success is reported only
 * after the handshake. The stream belongs to the caller and must outlive this object, while
 * handlers still pending when the object goes are cut off through m_alive.
 */
#include "ZevWebSock/details/WsConnect.h"

#include "Utils/AliveCallback.h"
#include "ZevWebSock/details/WebSockLog.h"
#include "ZevWebSock/details/WsTimeouts.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>

namespace ZevWebSock
{
    namespace details
    {
        namespace
        {
            using boost::asio::ip::tcp;

            const char* const c_userAgent = "Boost.Beast/322 zev-vdi-websocket";

            struct AddrArgs
            {
                std::string m_host;
                std::string m_port;
            };

            // What the handshake needs, gathered once TCP is connected; it is kept until
            // OnHandshake, which reports the same two addresses.
            struct HandshakeArgs
            {
                HandshakeArgs(const ZevNet::HostAddr& remote, const ZevNet::HostAddr& local,
                              const WebSockOptions& options)
                    : m_hostField(HostField(remote)),
                      m_target("/" + CombineQueryParams(options.m_queryParams)),
                      m_remAddr(remote),
                      m_locAddr(local)
                {
                    ESS_ASSERT(!m_remAddr.IsEmpty());
                    ESS_ASSERT(!m_locAddr.IsEmpty());
                }

                // An IPv6 address goes in brackets: "::1:8080" is no valid
                // Host field.
                static std::string HostField(const ZevNet::HostAddr& remote)
                {
                    // A colon occurs only in an IPv6 address here, so ::1 with port 8080 becomes
                    // "[::1]:8080" and an IPv4 address stays bare.
                    const bool v6 = remote.Host().find(':') != std::string::npos;
                    const std::string host = v6 ? "[" + remote.Host() + "]" : remote.Host();
                    return host + ":" + std::to_string(remote.Port());
                }

                const std::string m_hostField;
                const std::string m_target;
                const ZevNet::HostAddr m_remAddr;
                const ZevNet::HostAddr m_locAddr;
            };

            class WsConnect : public Utils::IVirtualDestroy, boost::noncopyable
            {
            public:
                // Starts resolving at once. The options are copied, so the caller's may go, but
                // the stream is held by reference.
                WsConnect(AsioUtils::IoContextRef& context, const WebSockOptions& options, WsStream& stream,
                          const ConnectCallback& callback)
                    : m_log("WsConnect", true),
                      m_options(boost::make_shared<const WebSockOptions>(options)),
                      m_resolver(context.Context()),
                      m_stream(stream),
                      m_cb(callback)
                {
                    ESS_ASSERT(m_cb);
                    const auto args = boost::make_shared<AddrArgs>(
                        AddrArgs{m_options->m_addr.Host(), std::to_string(m_options->m_addr.Port())});
                    m_resolver.async_resolve(
                        args->m_host, args->m_port,
                        m_alive->Make(boost::function<void(boost::system::error_code, tcp::resolver::results_type)>(
                            [this, args](boost::system::error_code code, tcp::resolver::results_type results) {
                                OnResolve(code, results);
                            })));
                }

            private:
                void OnResolve(const boost::system::error_code& code, const tcp::resolver::results_type& results)
                {
                    if (code)
                    {
                        SendErrMsgToOwner(code, L"async_resolve failed");
                        return;
                    }
                    auto& tcpStream = boost::beast::get_lowest_layer(m_stream);
                    // The deadline must be set before async_connect starts, as it governs the
                    // operations that follow. When it passes, the connect completes with an error
                    // and OnConnect reports it.
                    tcpStream.expires_after(GetWsTimeouts().m_connect);
                    tcpStream.async_connect(
                        results, m_alive->Make(boost::function<void(boost::system::error_code, tcp::endpoint)>(
                                     [this](boost::system::error_code c, tcp::endpoint) { OnConnect(c); })));
                }

                void OnConnect(const boost::system::error_code& code)
                {
                    if (code)
                    {
                        SendErrMsgToOwner(code, L"async_connect failed");
                        return;
                    }
                    // Must precede the handshake: the timeouts and the request decorator set here
                    // take effect during it.
                    SetupConnectedSocket();
                    // The addresses are read from the connected socket because the Host field
                    // names the address actually reached, not the configured host. A failed lookup
                    // already carries a WsError, so it goes to the callback without
                    // SendErrMsgToOwner.
                    const AddressResult remote = RemoteHostInf(m_stream);
                    if (!remote)
                    {
                        m_cb(Connect::Error{remote.Err()});
                        return;
                    }
                    const AddressResult local = LocalHostInf(m_stream);
                    if (!local)
                    {
                        m_cb(Connect::Error{local.Err()});
                        return;
                    }
                    const auto args = boost::make_shared<HandshakeArgs>(remote.Val(), local.Val(), *m_options);
                    m_log(*ZevLogV2::g_info, "AddrToConnect: {}, Url: {}, local '{}'", args->m_hostField,
                          args->m_target, args->m_locAddr.ToString());
                    m_stream.async_handshake(args->m_hostField, args->m_target,
                                             m_alive->Make(boost::function<void(boost::system::error_code)>(
                                                 [this, args](boost::system::error_code c) { OnHandshake(*args, c); })));
                }

                void SetupConnectedSocket()
                {
                    // Ends the connect deadline, which would otherwise go on to break later reads
                    // and writes; from here the WebSocket stream's own timeouts apply.
                    boost::beast::get_lowest_layer(m_stream).expires_never();
                    SetNoDelay(m_stream);
                    boost::beast::websocket::stream_base::timeout timeout{};
                    timeout.handshake_timeout = GetWsTimeouts().m_handshake;
                    // With no idle limit and no pings, the stream does not close a connection
                    // merely because it is silent.
                    timeout.idle_timeout = boost::beast::websocket::stream_base::none();
                    timeout.keep_alive_pings = false;
                    m_stream.set_option(timeout);
                    m_stream.set_option(boost::beast::websocket::stream_base::decorator(
                        [options = m_options](boost::beast::websocket::request_type& req) {
                            req.set(boost::beast::http::field::user_agent, c_userAgent);
                            // These come after the User-Agent, so an extra header of that name
                            // replaces the default.
                            for (const auto& [name, value] : options->m_headers)
                            {
                                req.set(name, value);
                            }
                        }));
                }

                void OnHandshake(const HandshakeArgs& args, const boost::system::error_code& code)
                {
                    if (code)
                    {
                        SendErrMsgToOwner(code, L"async_handshake failed");
                        return;
                    }
                    m_cb(Connect::Connected{SockAddrInfo{args.m_locAddr, args.m_remAddr}});
                }

                // For failures that come as an error code; the context names the step that failed
                // in the text the owner gets.
                void SendErrMsgToOwner(const boost::system::error_code& code, const std::wstring& context)
                {
                    m_cb(Connect::Error{MakeWsError(code, context)});
                }

                WebSockLog m_log;
                const boost::shared_ptr<const WebSockOptions> m_options;
                tcp::resolver m_resolver;
                // Owned by the client connection; its pending operations do not end with this
                // object.
                WsStream& m_stream;
                const ConnectCallback m_cb;
                // Declared last and so destroyed first, which cuts off the wrapped handlers before
                // the members they use are gone.
                Utils::AliveCallback<Utils::details::ThreadSafe> m_alive;
            };
        }

        std::unique_ptr<Utils::IVirtualDestroy> CreateWsConnect(AsioUtils::IoContextRef& context,
                                                                const WebSockOptions& options, WsStream& stream,
                                                                const ConnectCallback& callback)
        {
            // The resolve begins inside this call, but Asio does not run its handler from within
            // the initiating function. Called on the I/O thread, the caller therefore holds the
            // returned pointer before the callback can run.
            return std::make_unique<WsConnect>(context, options, stream, callback);
        }

        std::string CombineQueryParams(const std::map<std::string, std::string>& params)
        {
            std::string text;
            for (const auto& p : params)
            {
                ESS_ASSERT(!p.first.empty());
                // The text is empty only before the first pair, so that one gets "?" and later
                // ones "&". An empty value is allowed and leaves "k=".
                text += text.empty() ? "?" : "&";
                text += p.first + "=" + p.second;
            }
            return text;
        }
    }
}
