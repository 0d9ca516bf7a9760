// media-app: a local media application for the tests. It takes the
// arguments of the launcher's default template, connects to the plug-in's
// local WebSocket server on 127.0.0.1 and runs a script of steps.
//
// Arguments (every other argument is ignored):
//   --ws-port=N                  the server's port (required)
//   --log-dir=DIR                recorded only
//   --ws-reconn-interval-ms=N    the pause between connection attempts
//                                (default 5000)
//
// Environment:
//   MEDIA_APP_RECORD   a file that receives, at start, the pid, the working
//                      folder, LD_LIBRARY_PATH and every argument, one
//                      "name=value" a line (written whole, then renamed into
//                      place, so a reader never sees half of it)
//   MEDIA_APP_SCRIPT   a file of steps, one a line (none: just stay connected);
//                      "-": the steps come from standard input as they are
//                      written, and the script ends with it
//   MEDIA_APP_LOG      a file to append the event lines to (none: stdout)
//   MEDIA_APP_WAIT_MS  how long a connection or an "expect" may take
//                      (default 20000); exit code 2 or 3 when it passes
//
// Steps:
//   request_info                 sends a "request_info" message
//   send TEXT                    a "send" message with TEXT as its "data"
//   send_size N                  a "send" message with N pattern characters
//   burst N SIZE                 N "send" messages back to back, each with a
//                                numbered text of SIZE bytes as its "data":
//                                "#<id>:" and then pattern characters, <id>
//                                being the message's own "id"
//   request_exit REASON          a "request_exit" message
//   raw TEXT                     TEXT as one text frame, unchanged
//   binary N                     one binary frame of N bytes
//   expect TYPE                  waits for a message of that "type" that
//                                arrived after the previous expect's
//   wait_up                      waits until the last "transport_state" says
//                                the channel and the other side's application
//                                are both connected
//   echo N                       answers the next N "recv" messages with a
//                                "send" of the same data (numbered texts are
//                                counted, not kept, and not answered)
//   wait_close                   waits until the server closes the connection;
//                                exit code 3 when it is still open after
//                                MEDIA_APP_WAIT_MS
//   reconnect MS                 closes, waits MS, connects again
//   wait MS                      waits
//   read_pace MS                 from now on waits MS after each message it
//                                receives before it reads the next (0: reads
//                                as they come), with a small socket receive
//                                buffer, so that the server's writes wait
//   exit MS CODE                 waits MS, then exits with CODE
// When the script ends the application stays connected until the server
// closes the connection, then exits with 0.
//
// Event lines: "connected", "text <message as compact JSON>" for every
// received text but a numbered one, "binary <size>", "sent <step>",
// "expect ok <type>", "expect failed <type>" (wait_up: the type "up"),
// "closed <reason>",
// "exit <code>"; for a "recv" whose data is a numbered text "got <id>" (with
// " bad" when the text is not the one of its id and size); for an "error"
// answer with an "id_orig" also "error-for <id_orig>".

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace json = boost::json;
    namespace websocket = beast::websocket;
    using asio::awaitable;
    using asio::use_awaitable;
    using Clock = std::chrono::steady_clock;
    using Socket = websocket::stream<beast::tcp_stream>;

    struct Options
    {
        int port = -1;
        std::string logDir;
        int reconnIntervalMs = 5000;
        int waitMs = 20000;
        std::vector<std::string> script;
        bool scriptOnInput = false;   // the steps come from standard input
    };

    std::optional<std::string> Env(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    }

    bool TakeValue(const std::string& arg, const std::string& name, std::string& value)
    {
        if (arg.rfind(name, 0) != 0) return false;
        value = arg.substr(name.size());
        return true;
    }

    void WriteStartRecord(const std::string& path, int argc, char** argv)
    {
        std::ostringstream out;
        out << "pid=" << getpid() << "\n";
        std::vector<char> cwd(4096);
        out << "cwd=" << (getcwd(cwd.data(), cwd.size()) ? cwd.data() : "") << "\n";
        const std::optional<std::string> ldPath = Env("LD_LIBRARY_PATH");
        if (ldPath) out << "LD_LIBRARY_PATH=" << *ldPath << "\n";
        out << "argc=" << argc - 1 << "\n";
        for (int i = 1; i < argc; ++i) out << "arg" << i - 1 << "=" << argv[i] << "\n";
        const std::string temp = path + ".part";
        std::ofstream(temp) << out.str();
        std::rename(temp.c_str(), path.c_str());
    }

    std::vector<std::string> ReadLines(const std::string& path)
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
        {
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }

    class EventLog
    {
    public:
        explicit EventLog(const std::optional<std::string>& path)
        {
            if (path) m_file.open(*path, std::ios::app);
        }

        void Line(const std::string& text)
        {
            std::ostream& out = m_file.is_open() ? static_cast<std::ostream&>(m_file) : std::cout;
            out << text << "\n";
            out.flush();
        }

    private:
        std::ofstream m_file;
    };

    // The compact form of a JSON text; any other text with its line ends
    // escaped, so one message stays one event line.
    std::string OneLine(const std::string& text)
    {
        boost::system::error_code error;
        const json::value value = json::parse(text, error);
        if (!error) return json::serialize(value);
        std::string line;
        for (char c : text) line += (c == '\n') ? std::string("\\n") : std::string(1, c);
        return line;
    }

    std::string Pattern(std::size_t size)
    {
        static const char c_alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string text(size, ' ');
        for (std::size_t i = 0; i < size; ++i) text[i] = c_alphabet[i % 36];
        return text;
    }

    // A numbered text: "#<id>:" and pattern characters up to `size` bytes
    // (the prefix alone when it is longer).
    std::string Numbered(std::int64_t id, std::size_t size)
    {
        const std::string prefix = "#" + std::to_string(id) + ":";
        return prefix + Pattern(size > prefix.size() ? size - prefix.size() : 0);
    }

    // The id of a numbered text, and whether the text is the one of that id
    // and its size; empty for any other text.
    std::optional<std::pair<std::int64_t, bool>> NumberOf(const std::string& data)
    {
        const std::size_t colon = data.find(':');
        if (data.empty() || data[0] != '#' || colon == std::string::npos || colon < 2 || colon > 20) return std::nullopt;
        std::int64_t id = 0;
        for (std::size_t i = 1; i < colon; ++i)
        {
            if (data[i] < '0' || data[i] > '9') return std::nullopt;
            id = id * 10 + (data[i] - '0');
        }
        return std::make_pair(id, data == Numbered(id, data.size()));
    }

    class Session
    {
    public:
        Session(asio::io_context& io, const Options& options, EventLog& log)
            : m_io(io), m_options(options), m_log(log), m_wake(io), m_input(io)
        {
            if (m_options.scriptOnInput) m_input.assign(::dup(STDIN_FILENO));
        }

        awaitable<int> Run()
        {
            if (!co_await Connect()) co_return Finish(2);
            for (;;)
            {
                const std::optional<std::string> step = co_await NextStep();
                if (!step) break;
                const std::optional<int> code = co_await RunStep(*step);
                if (code) co_return Finish(*code);
            }
            while (!m_closed) co_await WaitForNews(Clock::time_point::max());
            co_return Finish(0);
        }

    private:
        using Received = std::pair<std::string, json::object>;   // type, message

        // The next step of the script; empty at its end.
        awaitable<std::optional<std::string>> NextStep()
        {
            if (!m_options.scriptOnInput)
            {
                if (m_nextStep == m_options.script.size()) co_return std::nullopt;
                co_return m_options.script[m_nextStep++];
            }
            for (;;)
            {
                auto [error, size] =
                    co_await asio::async_read_until(m_input, m_inputBuffer, '\n', asio::as_tuple(use_awaitable));
                if (error) co_return std::nullopt;
                std::string line(asio::buffers_begin(m_inputBuffer.data()),
                                 asio::buffers_begin(m_inputBuffer.data()) + std::ptrdiff_t(size) - 1);
                m_inputBuffer.consume(size);
                if (!line.empty()) co_return line;
            }
        }

        int Finish(int code)
        {
            m_log.Line("exit " + std::to_string(code));
            return code;
        }

        awaitable<bool> Connect()
        {
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.waitMs);
            for (;;)
            {
                m_socket = std::make_unique<Socket>(m_io);
                const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"),
                                                     static_cast<unsigned short>(m_options.port));
                auto [error] = co_await beast::get_lowest_layer(*m_socket).async_connect(
                    server, asio::as_tuple(use_awaitable));
                if (!error)
                {
                    std::tie(error) = co_await m_socket->async_handshake(
                        "127.0.0.1:" + std::to_string(m_options.port), "/", asio::as_tuple(use_awaitable));
                }
                if (!error) break;
                if (Clock::now() + std::chrono::milliseconds(m_options.reconnIntervalMs) > deadline) co_return false;
                co_await Pause(m_options.reconnIntervalMs);
            }
            m_closed = false;
            m_log.Line("connected");
            asio::co_spawn(m_io, Read(m_socket.get()), asio::detached);
            co_return true;
        }

        // Reads until the connection ends; every text is logged and kept for
        // the script. The socket outlives its reader (sockets are kept).
        awaitable<void> Read(Socket* socket)
        {
            for (bool first = true;; first = false)
            {
                if (!first && m_readPaceMs > 0) co_await Pause(m_readPaceMs);
                beast::flat_buffer buffer;
                auto [error, size] = co_await socket->async_read(buffer, asio::as_tuple(use_awaitable));
                if (error)
                {
                    if (socket == m_socket.get())
                    {
                        m_closed = true;
                        m_log.Line("closed " + error.message());
                        m_wake.cancel();
                    }
                    co_return;
                }
                const std::string text = beast::buffers_to_string(buffer.data());
                if (!socket->got_text())
                {
                    m_log.Line("binary " + std::to_string(size));
                    continue;
                }
                boost::system::error_code parseError;
                const json::value value = json::parse(text, parseError);
                const json::object* message = parseError ? nullptr : value.if_object();
                const json::value* type = message ? message->if_contains("type") : nullptr;
                if (!type || !type->is_string())
                {
                    m_log.Line("text " + OneLine(text));
                    continue;
                }
                if (Tally(std::string(type->as_string()), *message)) continue;
                m_log.Line("text " + json::serialize(value));
                m_received.emplace_back(std::string(type->as_string()), *message);
                m_wake.cancel();
            }
        }

        // The lines of numbered texts, of error answers and of the bridge's
        // state; true when the message was a numbered text, which is
        // neither logged whole nor kept.
        bool Tally(const std::string& type, const json::object& message)
        {
            if (type == "recv")
            {
                if (const auto number = NumberOf(DataOf(message)))
                {
                    m_log.Line("got " + std::to_string(number->first) + (number->second ? "" : " bad"));
                    return true;
                }
            }
            else if (type == "error")
            {
                const json::value* id = message.if_contains("id_orig");
                if (id && id->is_int64()) m_log.Line("error-for " + std::to_string(id->as_int64()));
            }
            else if (type == "transport_state")
            {
                const json::value* connected = message.if_contains("connected");
                const json::value* remote = message.if_contains("remote_connected");
                m_up = connected && remote && *connected == true && *remote == true;
            }
            return false;
        }

        awaitable<void> Pause(int ms)
        {
            asio::steady_timer timer(m_io, std::chrono::milliseconds(ms));
            co_await timer.async_wait(asio::as_tuple(use_awaitable));
        }

        // Until something arrives, the connection closes or the deadline.
        awaitable<void> WaitForNews(Clock::time_point deadline)
        {
            m_wake.expires_at(deadline);
            co_await m_wake.async_wait(asio::as_tuple(use_awaitable));
        }

        awaitable<std::optional<Received>> Expect(const std::string& type)
        {
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.waitMs);
            for (;;)
            {
                while (!m_received.empty())
                {
                    Received message = std::move(m_received.front());
                    m_received.pop_front();
                    if (message.first == type) co_return message;
                }
                if (m_closed || Clock::now() >= deadline) co_return std::nullopt;
                co_await WaitForNews(deadline);
            }
        }

        awaitable<bool> SendText(const std::string& text, const std::string& what)
        {
            if (m_closed) co_return false;
            m_socket->text(true);
            auto [error, size] = co_await m_socket->async_write(asio::buffer(text), asio::as_tuple(use_awaitable));
            if (error) co_return false;
            if (!what.empty()) m_log.Line("sent " + what);
            co_return true;
        }

        std::string Message(const std::string& type, json::object members)
        {
            json::object message;
            message["ver"] = "1.1";
            message["type"] = type;
            message["id"] = m_nextId++;
            for (auto& member : members) message[member.key()] = std::move(member.value());
            return json::serialize(message);
        }

        // The text frame that a sending step sends; none for other steps.
        // (Kept out of the coroutine: GCC 12 cannot keep string literals of
        // an initializer list across a suspension.)
        std::optional<std::string> TextOfStep(const std::string& name, const std::string& rest)
        {
            if (name == "request_info") return Message(name, {});
            if (name == "send") return Message(name, {{"data", rest}});
            if (name == "send_size") return Message("send", {{"data", Pattern(std::stoul(rest))}});
            if (name == "request_exit") return Message(name, {{"reason", rest}});
            if (name == "raw") return rest;
            return std::nullopt;
        }

        // A "send" message whose data is the numbered text of its own id.
        std::string NumberedSend(std::size_t size) { return Message("send", {{"data", Numbered(m_nextId, size)}}); }

        static std::string DataOf(const json::object& message)
        {
            const json::value* data = message.if_contains("data");
            return (data && data->is_string()) ? std::string(data->as_string()) : std::string();
        }

        void LogExpect(bool found, const std::string& type)
        {
            m_log.Line(std::string(found ? "expect ok " : "expect failed ") + type);
        }

        // The exit code when the step ends the application.
        awaitable<std::optional<int>> RunStep(const std::string& step)
        {
            std::istringstream words(step);
            std::string name;
            words >> name;
            const std::string rest = step.size() > name.size() ? step.substr(name.size() + 1) : std::string();
            bool ok = true;
            if (const std::optional<std::string> text = TextOfStep(name, rest))
            {
                ok = co_await SendText(*text, step);
            }
            else if (name == "binary")
            {
                m_socket->binary(true);
                const std::string bytes = Pattern(std::stoul(rest));
                auto [error, size] = co_await m_socket->async_write(asio::buffer(bytes), asio::as_tuple(use_awaitable));
                ok = !error;
                if (ok) m_log.Line("sent " + step);
            }
            else if (name == "burst")
            {
                std::size_t count = 0;
                std::size_t size = 0;
                words >> count >> size;
                for (std::size_t i = 0; i < count && ok; ++i)
                {
                    const std::string text = NumberedSend(size);
                    ok = co_await SendText(text, std::string());
                }
                if (ok) m_log.Line("sent " + step);
            }
            else if (name == "wait_up")
            {
                const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.waitMs);
                while (!m_up && !m_closed && Clock::now() < deadline) co_await WaitForNews(deadline);
                LogExpect(m_up, "up");
                if (!m_up) co_return 3;
            }
            else if (name == "expect")
            {
                const bool found = (co_await Expect(rest)).has_value();
                LogExpect(found, rest);
                if (!found) co_return 3;
            }
            else if (name == "echo")
            {
                for (unsigned long i = 0, n = std::stoul(rest); i < n && ok; ++i)
                {
                    const std::optional<Received> recv = co_await Expect("recv");
                    if (!recv) co_return 3;
                    const std::string answer = *TextOfStep("send", DataOf(recv->second));
                    ok = co_await SendText(answer, "echo");
                }
            }
            else if (name == "wait_close")
            {
                const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.waitMs);
                while (!m_closed && Clock::now() < deadline) co_await WaitForNews(deadline);
                if (!m_closed) co_return 3;
            }
            else if (name == "reconnect")
            {
                m_closed = true;
                beast::get_lowest_layer(*m_socket).close();
                m_oldSockets.push_back(std::move(m_socket));
                co_await Pause(std::stoi(rest));
                if (!co_await Connect()) co_return 2;
            }
            else if (name == "wait") co_await Pause(std::stoi(rest));
            else if (name == "read_pace")
            {
                m_readPaceMs = std::stoi(rest);
                boost::system::error_code ignored;
                beast::get_lowest_layer(*m_socket).socket().set_option(
                    asio::socket_base::receive_buffer_size(c_pacedReceiveBuffer), ignored);
                m_log.Line("sent " + step);
            }
            else if (name == "exit")
            {
                int ms = 0;
                int code = 0;
                words >> ms >> code;
                co_await Pause(ms);
                co_return code;
            }
            else
            {
                m_log.Line("unknown step " + step);
                co_return 4;
            }
            if (!ok) m_log.Line("failed " + step);
            co_return std::nullopt;
        }

        asio::io_context& m_io;
        const Options& m_options;
        EventLog& m_log;
        std::unique_ptr<Socket> m_socket;
        std::vector<std::unique_ptr<Socket>> m_oldSockets;
        bool m_closed = true;
        std::deque<Received> m_received;
        asio::steady_timer m_wake;
        asio::posix::stream_descriptor m_input;
        asio::streambuf m_inputBuffer;
        std::size_t m_nextStep = 0;
        bool m_up = false;
        std::int64_t m_nextId = 0;
        int m_readPaceMs = 0;
        static constexpr int c_pacedReceiveBuffer = 64 * 1024;
    };
}

// The build reports every BOOST_ASSERT through a handler; this program's own
// ends it with the failed expression on standard error.
namespace boost
{
    void assertion_failed(const char* expr, const char* function, const char* file, long line)
    {
        std::cerr << "media-app: assertion '" << expr << "' failed in " << function << " (" << file << ":" << line
                  << ")" << std::endl;
        std::abort();
    }

    void assertion_failed_msg(const char* expr, const char* msg, const char* function, const char* file, long line)
    {
        std::cerr << "media-app: " << msg << ": ";
        assertion_failed(expr, function, file, line);
    }
}

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::string value;
        if (TakeValue(arg, "--ws-port=", value)) options.port = std::atoi(value.c_str());
        else if (TakeValue(arg, "--log-dir=", value)) options.logDir = value;
        else if (TakeValue(arg, "--ws-reconn-interval-ms=", value)) options.reconnIntervalMs = std::atoi(value.c_str());
    }
    if (const std::optional<std::string> record = Env("MEDIA_APP_RECORD")) WriteStartRecord(*record, argc, argv);
    if (const std::optional<std::string> script = Env("MEDIA_APP_SCRIPT"))
    {
        options.scriptOnInput = *script == "-";
        if (!options.scriptOnInput) options.script = ReadLines(*script);
    }
    if (const std::optional<std::string> wait = Env("MEDIA_APP_WAIT_MS")) options.waitMs = std::atoi(wait->c_str());
    if (options.reconnIntervalMs < 1) options.reconnIntervalMs = 1;

    EventLog log(Env("MEDIA_APP_LOG"));
    if (options.port < 1 || options.port > 65535)
    {
        log.Line("no port");
        return 1;
    }
    asio::io_context io;
    Session session(io, options, log);
    int code = 0;
    asio::co_spawn(io, session.Run(), [&](std::exception_ptr error, int result) {
        code = error ? 5 : result;
        io.stop();
    });
    io.run();
    return code;
}
