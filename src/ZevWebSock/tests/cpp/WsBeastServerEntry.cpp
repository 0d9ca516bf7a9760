// The named entry "WsBeastServer" (arguments ignored): a WebSocket echo
// server written directly on Boost.Asio and Boost.Beast. It listens on
// 127.0.0.1 port 1234, echoes every message (text as text, binary as
// binary) and logs it, and ends as soon as its first connection ends. The
// server runs inside its owner's constructor on the message thread
// "WsBeastThread"; the entry blocks until it has ended and returns 0.
//
// A listener that cannot open, bind or listen reports the step on the
// console and ends the server at once. Connections still open when the
// server stops end with it.

#include "Utils/AppEntry.h"
#include "Utils/ByteArray.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/tests/cpp/BeastConsole.h"
#include "ZevWebSock/tests/cpp/EntrySetup.h"
#include "ZevWebSock/tests/cpp/EntryThread.h"
#include "iCore/MsgObject.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <memory>
#include <thread>
#include <vector>

namespace ZevWebSock
{
    namespace
    {
        namespace asio = boost::asio;
        namespace beast = boost::beast;
        namespace websocket = beast::websocket;
        using tcp = asio::ip::tcp;

        // Settings of the server, used with these defaults. The thread count includes the owner's
        // own thread, so 1 means that no extra thread is started.
        struct ServParams
        {
            std::string address = "127.0.0.1";
            unsigned short port = 1234;
            int threads = 1;
        };

        void Fail(const beast::error_code& ec, const char* what)
        {
            tests::ConsoleLine(fmt::format("'{}' '{}'", what, ec.message()));
        }

        // One accepted connection. After the handshake it alternates between one read and one
        // write, so echoes leave in the order of the messages and two writes do not overlap. The
        // pending handler holds the session; when a step fails or the peer closes, nothing new is
        // started, the last pointer goes and the destructor reports the end.
        class BeastSession : public std::enable_shared_from_this<BeastSession>
        {
        public:
            // The socket comes with the strand chosen in DoAccept, and the stream built on it uses
            // the same one for its handlers.
            BeastSession(tcp::socket&& socket, std::function<void()> onDestroy)
                : m_log(ZevLogV2::RootNode(), "Session"), m_ws(std::move(socket)), m_onDestroy(std::move(onDestroy))
            {
            }

            ~BeastSession()
            {
                // This call is what stops the server after its first ended connection, whether
                // that one closed normally, failed in the handshake or broke off later.
                if (m_onDestroy) m_onDestroy();
            }

            void Run()
            {
                m_log.Add(*ZevLogV2::g_info, "Run");
                // Run is called from the listener's handler, outside this connection's strand, so
                // the first step is moved onto the strand before the stream is used. It cannot be
                // part of the constructor, where shared_from_this is not yet usable.
                asio::dispatch(m_ws.get_executor(), beast::bind_front_handler(&BeastSession::OnRun, shared_from_this()));
            }

        private:
            void OnRun()
            {
                m_log.Add(*ZevLogV2::g_info, "OnRun");
                // Both options must be in place before async_accept, since they govern the
                // handshake and the response it sends.
                m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
                m_ws.set_option(websocket::stream_base::decorator(
                    [](websocket::response_type& res)
                    { res.set(beast::http::field::server, "Boost.Beast/322 websocket-server-async"); }));
                m_ws.async_accept(beast::bind_front_handler(&BeastSession::OnAccept, shared_from_this()));
            }

            void OnAccept(beast::error_code ec)
            {
                m_log.Add(*ZevLogV2::g_info, "OnAccept");
                if (ec) return Fail(ec, "accept");
                DoRead();
            }

            void DoRead()
            {
                m_log.Add(*ZevLogV2::g_info, "DoRead");
                m_ws.async_read(m_buffer, beast::bind_front_handler(&BeastSession::OnRead, shared_from_this()));
            }

            void OnRead(beast::error_code ec, std::size_t)
            {
                m_log.Add(*ZevLogV2::g_info, "OnRead");
                // A close by the peer is the expected end of a connection and prints nothing;
                // other errors are reported as a failed read.
                if (ec == websocket::error::closed) return;
                if (ec) return Fail(ec, "read");
                const auto data = m_buffer.cdata();
                // A copy for the log only; the echo is written from m_buffer itself.
                const std::string bytes(static_cast<const char*>(data.data()), data.size());
                // Gives the echo the same kind as the message just read; otherwise the stream
                // would keep the kind set for an earlier message.
                m_ws.text(m_ws.got_text());
                if (m_ws.got_text())
                {
                    m_log.Add(*ZevLogV2::g_info, L"OnRead text '{}'", Utils::Utf8ToWstring(bytes));
                }
                else
                {
                    const Utils::ByteArray array(bytes.data(), bytes.size());
                    m_log.Add(*ZevLogV2::g_info, "OnRead binary {{ {} }}", array.ToString(array.Size(), 0));
                }
                // The write refers to the content of m_buffer without copying it, so the buffer
                // must not be touched until OnWrite.
                m_ws.async_write(m_buffer.data(), beast::bind_front_handler(&BeastSession::OnWrite, shared_from_this()));
            }

            void OnWrite(beast::error_code ec, std::size_t bytes)
            {
                m_log.Add(*ZevLogV2::g_info, "OnWrite");
                if (ec) return Fail(ec, "write");
                m_log.Add(*ZevLogV2::g_info, "OnWrite, bytes_transferred: {}", bytes);
                // Now that the echo is out, the buffer can be emptied. If it were left filled, the
                // next read would append to it, and the next echo would repeat this message in
                // front of the new one.
                m_buffer.consume(m_buffer.size());
                DoRead();
            }

            ZevLogV2::Log m_log;
            websocket::stream<beast::tcp_stream> m_ws;
            beast::flat_buffer m_buffer;
            std::function<void()> m_onDestroy;
        };

        // Owns the listening socket and starts a session for every accepted connection. It is used
        // in a fixed order: construct, Run, then Detach once the I/O context has stopped. Like the
        // sessions, it stays alive through its pending handlers and has to be held by a
        // shared_ptr.
        class BeastListener : public std::enable_shared_from_this<BeastListener>
        {
        public:
            BeastListener(asio::io_context& ioc, const tcp::endpoint& endpoint)
                : m_log(ZevLogV2::RootNode(), "Listener"), m_ioc(ioc), m_acceptor(ioc)
            {
                // The outcome is just remembered here. Stop needs shared_from_this, which does not
                // work inside a constructor, so reacting to a failure waits for Run.
                m_listening = Listen(endpoint);
            }

            // Accepts when the set-up succeeded; otherwise the server stops.
            void Run()
            {
                m_log.Add(*ZevLogV2::g_info, "Run");
                if (m_listening) DoAccept();
                else Stop();
            }

            void Stop()
            {
                // Sessions destroyed together with the I/O context still report their end; after
                // Detach that report must not queue work on a context that is going away.
                if (m_detached) return;
                m_log.Add(*ZevLogV2::g_info, "Stop");
                // After a failed set-up this is called before ioc.run(), so the function is queued
                // and becomes the first work that run() does. The captured pointer keeps the
                // listener alive until then.
                asio::dispatch(m_ioc,
                               [this, self = shared_from_this()]
                               {
                                   m_log.Add(*ZevLogV2::g_info, "Do Stop");
                                   m_ioc.stop();
                               });
            }

            // Once the I/O context has stopped: the connections that it still
            // holds end with it and must no longer reach it.
            void Detach() { m_detached = true; }

        private:
            // Each step only when the one before succeeded.
            bool Listen(const tcp::endpoint& endpoint)
            {
                beast::error_code ec;
                m_acceptor.open(endpoint.protocol(), ec);
                // The comma expression prints the error and then yields false as the result; the
                // same form is used for the steps below.
                if (ec) return Fail(ec, "open"), false;
                // Has to come before bind to have an effect on it. It lets a restarted server take
                // the port while old connections on it are still winding down.
                m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
                if (ec) return Fail(ec, "set_option"), false;
                m_acceptor.bind(endpoint, ec);
                if (ec) return Fail(ec, "bind"), false;
                const tcp::endpoint local = m_acceptor.local_endpoint(ec);
                ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "address '{}' port '{}'", local.address().to_string(), local.port());
                m_acceptor.listen(128, ec);
                if (ec) return Fail(ec, "listen"), false;
                return true;
            }

            void DoAccept()
            {
                m_log.Add(*ZevLogV2::g_info, "DoAccept");
                // Every connection gets its own strand, so the handlers of one session do not run
                // at the same time even with several threads in the context.
                m_acceptor.async_accept(asio::make_strand(m_ioc),
                                        beast::bind_front_handler(&BeastListener::OnAccept, shared_from_this()));
            }

            void OnAccept(beast::error_code ec, tcp::socket socket)
            {
                m_log.Add(*ZevLogV2::g_info, "OnAccept");
                if (ec)
                {
                    Fail(ec, "accept");
                }
                else
                {
                    // A weak pointer, so that open sessions do not keep the listener alive; a
                    // session that outlasts it finds nothing to stop.
                    const std::weak_ptr<BeastListener> listener = weak_from_this();
                    std::make_shared<BeastSession>(std::move(socket),
                                                   [listener]
                                                   {
                                                       if (const auto alive = listener.lock()) alive->Stop();
                                                   })
                        ->Run();
                }
                // Waits for the next client whatever the outcome of this one, so several
                // connections can be open at once. This pending accept also keeps ioc.run() from
                // running out of work.
                DoAccept();
            }

            ZevLogV2::Log m_log;
            // Refers to the context in the owner's constructor, which is declared before the
            // listener there.
            asio::io_context& m_ioc;
            tcp::acceptor m_acceptor;
            bool m_listening = false;
            bool m_detached = false;
        };

        // Carries the server through its whole life within the constructor, which returns only
        // after the I/O context has stopped and the extra threads have been joined.
        class WsBeastSrvOwner : public iCore::MsgObject
        {
        public:
            WsBeastSrvOwner(ZevLogV2::Log& log, const ServParams& params)
                : iCore::MsgObject(OwnedByThread), m_log(log, "WsBeastSrv"), m_params(params)
            {
                // Throws if the text is not a valid IP address; host names are not resolved here.
                const asio::ip::address address = asio::ip::make_address(m_params.address);
                m_log.Add(*ZevLogV2::g_info, "address '{}' port '{}' threads '{}'", m_params.address, m_params.port,
                          m_params.threads);
                asio::io_context ioc(m_params.threads);
                const auto listener = std::make_shared<BeastListener>(ioc, tcp::endpoint(address, m_params.port));
                listener->Run();
                std::vector<std::thread> extra;
                // Counts from 1 because this thread runs the context too: 1 starts none, 4 would
                // start three.
                for (int i = 1; i < m_params.threads; ++i) extra.emplace_back([&ioc] { ioc.run(); });
                m_log.Add(*ZevLogV2::g_info, "Pre ioc.run()");
                // Serves the connections on this thread until Stop has reached the context.
                ioc.run();
                m_log.Add(*ZevLogV2::g_info, "Post ioc.run()");
                // The extra threads use the local context by reference, so they must be finished
                // before it goes out of scope.
                for (std::thread& t : extra) t.join();
                // Must come before the end of the constructor, where the context is destroyed
                // along with the handlers and sessions it still holds.
                listener->Detach();
                AsyncExit();
            }

        private:
            // Ends the thread's loop once the constructor has returned.
            void AsyncExit()
            {
                PutFunctor([this] { getMsgThread().Break(); });
            }

            ZevLogV2::Log m_log;
            const ServParams m_params;
        };

        // The server on the thread "WsBeastThread", until it stops; the
        // arguments are not read.
        void ExecBeastServer(const Utils::ArgStringList&)
        {
            const auto logSetup = tests::SetupNamedEntry(false);
            tests::RunOnOwnThread("WsBeastThread",
                                  [](iCore::MsgThread&)
                                  {
                                      ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "Launching WsBeastThread");
                                      // Constructing the object is what runs the server, so this
                                      // line takes as long as the server lives.
                                      new WsBeastSrvOwner(ZevLogV2::RootNode(), ServParams());
                                  });
        }

        int RunWebSocketServerEntry(const Utils::ArgStringList& args)
        {
            ExecBeastServer(args);
            return 0;
        }

        const Utils::AppEntryItem g_wsBeastServerEntry("WsBeastServer", RunWebSocketServerEntry, false);
    }
}
