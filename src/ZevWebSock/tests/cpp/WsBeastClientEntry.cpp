// The named entry "WsBeastClient" text: a WebSocket client written directly
// on Boost.Asio and Boost.Beast. It connects to 127.0.0.1 port 1234 (the
// WsBeastServer entry), sends the text as a text message, then the 8 bytes
// "Text bin" as a binary message, logs both echoes and closes with code
// 1000. Every step that fails prints one line and ends the session. Without
// an argument it prints its usage. All on the entry's thread; returns 0.
//
// Whether the binary message was sent is kept for the process: a second run
// in the same process closes after the first echo.

#include "Utils/AppEntry.h"
#include "Utils/ByteArray.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/tests/cpp/BeastConsole.h"
#include "ZevWebSock/tests/cpp/EntrySetup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <chrono>
#include <iostream>
#include <memory>

namespace ZevWebSock
{
    namespace
    {
        namespace asio = boost::asio;
        namespace beast = boost::beast;
        namespace websocket = beast::websocket;
        using tcp = asio::ip::tcp;

        // Prints the numeric code, the name of the failed step and the error text. Handlers return
        // straight after it without starting another operation, and that is what ends the session.
        void Fail(const beast::error_code& ec, const char* what)
        {
            tests::ConsoleLine(fmt::format("{} | {} | {}", ec.value(), what, ec.what()));
        }

        // One client conversation as a chain of asynchronous steps, in which each successful
        // handler starts the next: resolve, connect, handshake, write, read, then a second write
        // and read, and the close. Every pending handler holds a shared_ptr to the session, so it
        // lives exactly as long as a step is outstanding. It must therefore be created by
        // make_shared, or shared_from_this would throw.
        class BeastSession : public std::enable_shared_from_this<BeastSession>
        {
        public:
            explicit BeastSession(asio::io_context& ioc)
                : m_log(ZevLogV2::RootNode(), "Session"), m_resolver(asio::make_strand(ioc)), m_ws(asio::make_strand(ioc))
            {
            }

            void Run(const std::string& host, const std::string& port, const std::wstring& text)
            {
                m_log.Add(*ZevLogV2::g_info, "Run");
                m_host = host;
                m_port = port;
                // The payload of a WebSocket text message has to be UTF-8, so the wide text is
                // converted before it is sent.
                m_text = Utils::WstringToUtf8(text);
                m_log.Add(*ZevLogV2::g_info, L"host '{}' port '{}' text '{}'", Utils::Utf8ToWstring(m_host),
                          Utils::Utf8ToWstring(m_port), text);
                m_resolver.async_resolve(m_host, m_port,
                                         beast::bind_front_handler(&BeastSession::OnResolve, shared_from_this()));
            }

        private:
            void OnResolve(beast::error_code ec, const tcp::resolver::results_type& results)
            {
                m_log.Add(*ZevLogV2::g_info, "OnResolve");
                if (ec) return Fail(ec, "resolve");
                // The 30 seconds cover the whole connection attempt, including going through
                // several resolved endpoints.
                beast::get_lowest_layer(m_ws).expires_after(std::chrono::seconds(30));
                beast::get_lowest_layer(m_ws).async_connect(
                    results, beast::bind_front_handler(&BeastSession::OnConnect, shared_from_this()));
            }

            void OnConnect(beast::error_code ec, const tcp::endpoint& endpoint)
            {
                m_log.Add(*ZevLogV2::g_info, "OnConnect");
                if (ec) return Fail(ec, "connect");
                // From here on the WebSocket layer keeps time itself. The limit of the TCP stream
                // has to be switched off first, or it would still expire in the middle of the
                // session.
                beast::get_lowest_layer(m_ws).expires_never();
                m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                // The decorator must be set before the handshake starts, because it edits the
                // upgrade request that the handshake sends.
                m_ws.set_option(websocket::stream_base::decorator(
                    [](websocket::request_type& req)
                    { req.set(beast::http::field::user_agent, "Boost.Beast/322 websocket-client-async"); }));
                m_host += ":" + std::to_string(endpoint.port());
                m_ws.async_handshake(m_host, "/",
                                     beast::bind_front_handler(&BeastSession::OnHandshake, shared_from_this()));
            }

            void OnHandshake(beast::error_code ec)
            {
                m_log.Add(*ZevLogV2::g_info, "OnHandshake");
                if (ec) return Fail(ec, "handshake");
                // Selects the kind of the messages written from now on; it stays in force until
                // DoWrite switches to binary.
                m_ws.text(true);
                // The buffer merely points at m_text, so that member must stay alive and unchanged
                // until OnWrite is called.
                m_ws.async_write(asio::buffer(m_text),
                                 beast::bind_front_handler(&BeastSession::OnWrite, shared_from_this()));
            }

            void OnWrite(beast::error_code ec, std::size_t bytes)
            {
                m_log.Add(*ZevLogV2::g_info, "OnWrite");
                if (ec) return Fail(ec, "write");
                m_log.Add(*ZevLogV2::g_info, "OnWrite, bytes '{}'", bytes);
                // Serves both messages: after either write one whole message is read, so there is
                // no second write before the first echo has arrived.
                m_ws.async_read(m_buffer, beast::bind_front_handler(&BeastSession::OnRead, shared_from_this()));
            }

            void OnRead(beast::error_code ec, std::size_t bytes)
            {
                m_log.Add(*ZevLogV2::g_info, "OnRead");
                if (ec) return Fail(ec, "read");
                // A flat_buffer keeps its content in one contiguous block, so one pointer and one
                // size describe the complete message.
                const auto data = m_buffer.cdata();
                const std::string received(static_cast<const char*>(data.data()), data.size());
                const bool binary = !m_ws.got_text();
                // Binary data need not be valid text, so it is shown through ByteArray's own text
                // form, while a text message is decoded from UTF-8.
                const std::wstring payload =
                    binary ? Utils::LocaleStringToUnicode(
                                 Utils::ByteArray(received.data(), received.size()).ToString(received.size(), 0))
                           : Utils::Utf8ToWstring(received);
                m_log.Add(*ZevLogV2::g_info, L"OnRead, bytes '{}' {} -> {}", bytes, binary ? L"binary" : L"text",
                          payload);
                // Reading appends to the buffer. Without this, the 8-byte binary echo after a
                // 5-byte text echo would show up as 13 bytes.
                m_buffer.consume(m_buffer.size());
                DoWrite();
            }

            // Called after each echo and decides what comes next. In a first run the text echo
            // finds the flag false and sends the binary message; the echo of that one comes back
            // through OnWrite and OnRead, finds the flag true and starts the close.
            void DoWrite()
            {
                static bool flag = false;
                if (flag)
                {
                    m_ws.async_close(websocket::close_code::normal,
                                     beast::bind_front_handler(&BeastSession::OnClose, shared_from_this()));
                    return;
                }
                flag = true;
                // Kept in a member because the write below refers to its bytes after this method
                // has returned.
                m_binData = Utils::ByteArray(std::string("Text bin"));
                m_ws.binary(true);
                m_ws.async_write(asio::buffer(m_binData.Data(), m_binData.Size()),
                                 beast::bind_front_handler(&BeastSession::OnWrite, shared_from_this()));
            }

            // The last link of the chain: it starts nothing new, so the session is released and
            // ioc.run() runs out of work.
            void OnClose(beast::error_code ec)
            {
                m_log.Add(*ZevLogV2::g_info, "OnClose");
                if (ec) return Fail(ec, "close");
                std::cout << beast::make_printable(m_buffer.data()) << std::endl;
            }

            ZevLogV2::Log m_log;
            tcp::resolver m_resolver;
            websocket::stream<beast::tcp_stream> m_ws;
            beast::flat_buffer m_buffer;
            std::string m_host;
            std::string m_port;
            std::string m_text;
            Utils::ByteArray m_binData;
        };

        int RunWebSocketClientEntry(const Utils::ArgStringList& args)
        {
            const auto logSetup = tests::SetupNamedEntry(false);
            ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "ExecBeastClient enter");
            if (args.empty())
            {
                const std::string usage = "Usage: <exe path> <text>\nExample: vc-host \"Hello, world!\"";
                tests::ConsoleLine(usage);
                ZevLogV2::RootNode().Add(*ZevLogV2::g_error, Utils::LocaleStringToUnicode(usage).c_str());
                return 0;
            }
            const std::string host = "127.0.0.1";
            const std::string port = "1234";
            // The argument arrives in the locale's encoding and becomes a wide string here; Run
            // then turns it into UTF-8 for sending.
            const std::wstring text = Utils::LocaleStringToUnicode(args[0]);
            ZevLogV2::RootNode().Add(*ZevLogV2::g_info, L"host '{}' port '{}' text '{}'", Utils::Utf8ToWstring(host),
                                     Utils::Utf8ToWstring(port), text);
            asio::io_context ioc;
            // The temporary pointer is gone after this line; the session survives through the
            // handler that Run has left pending. The context is declared first, so it outlives the
            // session.
            std::make_shared<BeastSession>(ioc)->Run(host, port, text);
            // Does the whole conversation on this thread and returns once no operation is pending,
            // after either the close or a failed step.
            ioc.run();
            ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "ExecBeastClient exit");
            return 0;
        }

        const Utils::AppEntryItem g_wsBeastClientEntry("WsBeastClient", RunWebSocketClientEntry, false);
    }
}
