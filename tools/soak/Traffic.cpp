/*
 * Drives both WebSocket clients with coroutines on a single I/O thread, so flows, sockets and
 * timers need no locks. The owner's calls post their work to that thread and read the atomics
 * directly. For each end, Read turns incoming messages into counter changes. For each started
 * flow, Send writes texts while the window has room and otherwise sleeps on the flow's wake timer
 * until Read cancels it or the deadline comes. The constructor returns only when both ends are
 * connected, so Start can write at once.
 */
#include "Traffic.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <stdexcept>
#include <thread>

namespace SoakKit
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace json = boost::json;
    using asio::awaitable;
    using asio::use_awaitable;
    using Socket = beast::websocket::stream<beast::tcp_stream>;

    namespace
    {
        // A "send" message with `data`, its id n. (Kept out of the
        // coroutines: GCC 12 cannot keep the literals of an initializer list
        // across a suspension.)
        std::string SendMessage(std::uint64_t n, const std::string& data)
        {
            return json::serialize(json::object{{"ver", "1.1"}, {"type", "send"}, {"id", n}, {"data", data}});
        }
    }

    class Traffic::Impl
    {
    public:
        // Connects the ends one after the other, blocking the caller on each future; an end's Read
        // starts once its handshake is done.
        Impl(int localPort, int desktopPort)
            : m_ends{End(m_io), End(m_io)}, m_work(asio::make_work_guard(m_io))
        {
            m_thread = std::thread([this] { m_io.run(); });
            for (int i = 0; i < 2; ++i)
            {
                const int port = i == 0 ? localPort : desktopPort;
                std::future<bool> open = asio::co_spawn(m_io, Connect(m_ends[i], port), asio::use_future);
                if (!open.get())
                {
                    // The destructor does not run when a constructor throws, and destroying a
                    // joinable thread would terminate the program.
                    Stop();
                    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + m_connectError);
                }
                asio::co_spawn(m_io, Read(i), asio::detached);
            }
        }

        ~Impl() { Stop(); }

        void Stop()
        {
            if (!m_thread.joinable()) return;
            // Sockets and timers are used on the I/O thread, so the closing is posted there. It
            // makes pending reads fail; Read then marks its end broken and wakes the senders, and
            // run() returns once the coroutines have ended and the work guard is reset.
            asio::post(m_io, [this] {
                for (End& end : m_ends) beast::get_lowest_layer(end.socket).close();
                for (Flow& flow : m_flows) flow.wake.cancel();
                m_work.reset();
            });
            m_thread.join();
        }

        bool WaitUp(std::chrono::milliseconds limit)
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!(m_ends[0].up.load() && m_ends[1].up.load()))
            {
                if (std::chrono::steady_clock::now() > deadline || Broken()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return true;
        }

        void Start(Direction direction, const FlowPlan& plan)
        {
            // The plan is copied and stored before Send starts; Read needs it too, to rebuild the
            // texts that arrive. Neither the counters nor the expected number are reset here, so a
            // flow cannot be run again.
            asio::post(m_io, [this, direction, plan] {
                m_flows[direction].plan = plan;
                asio::co_spawn(m_io, Send(direction), asio::detached);
            });
        }

        void SetWindow(Direction direction, std::size_t window)
        {
            asio::post(m_io, [this, direction, window] {
                m_flows[direction].plan.window = window;
                // Wakes a sender that waits under the old window, so that it checks the new one.
                m_flows[direction].wake.cancel();
            });
        }

        void PaceReading(Direction direction, std::chrono::milliseconds pause)
        {
            asio::post(m_io, [this, direction, pause] {
                // Down arrives at end 0, Up at end 1.
                End& end = m_ends[direction == Up ? 1 : 0];
                end.readPause = pause;
                if (pause.count() == 0) return;
                boost::system::error_code ignored;
                beast::get_lowest_layer(end.socket).socket().set_option(
                    asio::socket_base::receive_buffer_size(c_pacedReceiveBuffer), ignored);
            });
        }

        const FlowCounters& Counters(Direction direction) const { return m_flows[direction].counters; }
        bool Broken() const { return m_ends[0].broken.load() || m_ends[1].broken.load(); }

    private:
        struct End
        {
            explicit End(asio::io_context& io) : socket(io) {}
            Socket socket;
            std::atomic<bool> up{false};
            std::atomic<bool> broken{false};
            std::chrono::milliseconds readPause{0};   // the I/O thread only
        };

        static constexpr int c_pacedReceiveBuffer = 64 * 1024;

        // One direction's state. Its wake timer serves as a condition variable: expiry is the
        // flow's deadline, and cancelling it means that something changed.
        struct Flow
        {
            explicit Flow(asio::io_context& io) : wake(io) {}
            FlowPlan plan;
            FlowCounters counters;
            std::uint64_t expected = 0;   // the next text at the far end
            asio::steady_timer wake;      // a sender waiting for room in its window
        };

        awaitable<bool> Connect(End& end, int port)
        {
            const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
            auto [error] = co_await beast::get_lowest_layer(end.socket).async_connect(server, asio::as_tuple(use_awaitable));
            if (!error)
            {
                end.socket.read_message_max(16 * 1024 * 1024);
                std::tie(error) = co_await end.socket.async_handshake("127.0.0.1:" + std::to_string(port), "/",
                                                                      asio::as_tuple(use_awaitable));
            }
            if (error) m_connectError = error.message();
            co_return !error;
        }

        // The flow that sends from end i, and the one that arrives there.
        Flow& From(int i) { return m_flows[i == 0 ? Up : Down]; }
        Flow& Into(int i) { return m_flows[i == 0 ? Down : Up]; }

        awaitable<void> Read(int i)
        {
            End& end = m_ends[i];
            asio::steady_timer pause(m_io);
            for (bool first = true;; first = false)
            {
                // Looked up afresh each round, so a new pause holds after the next message; a read
                // already pending is not delayed.
                if (!first && end.readPause.count() > 0)
                {
                    pause.expires_after(end.readPause);
                    co_await pause.async_wait(asio::as_tuple(use_awaitable));
                }
                beast::flat_buffer buffer;
                auto [error, size] = co_await end.socket.async_read(buffer, asio::as_tuple(use_awaitable));
                if (error)
                {
                    end.broken = true;
                    // A sender on this end that waits for room would otherwise sleep on until its
                    // deadline; woken, it sees broken and stops.
                    for (Flow& flow : m_flows) flow.wake.cancel();
                    co_return;
                }
                boost::system::error_code parseError;
                const json::value value = json::parse(beast::buffers_to_string(buffer.data()), parseError);
                const json::object* message = parseError ? nullptr : value.if_object();
                const json::value* type = message ? message->if_contains("type") : nullptr;
                if (!type || !type->is_string()) continue;
                if (*type == "recv")
                {
                    const json::value* data = message->if_contains("data");
                    if (data && data->is_string()) Arrived(Into(i), std::string(data->as_string()));
                }
                else if (*type == "error")
                {
                    // An answer to something this end sent: it lowers Missing(), so a place in the
                    // window is free again.
                    ++From(i).counters.errors;
                    From(i).wake.cancel();
                }
                else if (*type == "transport_state")
                {
                    const json::value* connected = message->if_contains("connected");
                    const json::value* remote = message->if_contains("remote_connected");
                    // A missing field counts as down, and a later message can set up back to
                    // false.
                    end.up = connected && remote && *connected == true && *remote == true;
                }
            }
        }

        static void Arrived(Flow& flow, const std::string& text)
        {
            FlowCounters& c = flow.counters;
            const std::optional<std::uint64_t> n = SequenceOf(text);
            // With 3 expected, text 5 adds 2 to skipped and makes 6 the next; if 4 then comes, it
            // counts as out of order and skipped stays 2. A text without a readable number lands
            // here too.
            if (!n || *n < flow.expected)
            {
                ++c.outOfOrder;
            }
            else
            {
                c.skipped += *n - flow.expected;
                flow.expected = *n + 1;
                if (text != flow.plan.texts.Text(*n)) ++c.changed;
            }
            // Repeated and late texts count as received as well.
            ++c.received;
            c.bytesReceived += text.size();
            flow.wake.cancel();
        }

        // Beast allows one read and one write at a time on a stream. Each end has one Read and
        // sends one flow, so the two coroutines can share the socket on this thread.
        awaitable<void> Send(Direction direction)
        {
            Flow& flow = m_flows[direction];
            End& end = m_ends[direction == Up ? 0 : 1];
            FlowCounters& c = flow.counters;
            end.socket.text(true);
            for (std::uint64_t n = 0; n < flow.plan.count && !end.broken; ++n)
            {
                // With window 8, 20 sent, 12 received and no errors, Missing() is 8 and the sender
                // waits; one more arrival makes it 7 and text 20 goes out. It is a loop because
                // the timer is also cancelled when nothing has made room.
                while (flow.plan.window > 0 && c.Missing() >= flow.plan.window && !end.broken)
                {
                    flow.wake.expires_at(flow.plan.until);
                    co_await flow.wake.async_wait(asio::as_tuple(use_awaitable));
                    if (std::chrono::steady_clock::now() >= flow.plan.until) break;
                }
                // The break above leaves only the inner loop; this check ends the flow, and also
                // covers a flow without a window.
                if (std::chrono::steady_clock::now() >= flow.plan.until) break;
                // asio::buffer does not copy, so message must live until the write completes.
                const std::string message = SendMessage(n, flow.plan.texts.Text(n));
                auto [error, size] = co_await end.socket.async_write(asio::buffer(message), asio::as_tuple(use_awaitable));
                if (error) break;
                ++c.sent;
            }
            c.done = true;
        }

        // Declared first, so it exists before the sockets, timers and guard made from it and
        // outlives them.
        asio::io_context m_io;
        std::string m_connectError;   // set on the I/O thread before the connection's future is ready
        End m_ends[2];
        Flow m_flows[2]{Flow(m_io), Flow(m_io)};
        asio::executor_work_guard<asio::io_context::executor_type> m_work;
        std::thread m_thread;
    };

    Traffic::Traffic(int localPort, int desktopPort) : m_impl(std::make_unique<Impl>(localPort, desktopPort)) {}
    // Defined here because unique_ptr needs the complete Impl to delete it.
    Traffic::~Traffic() = default;
    bool Traffic::WaitUp(std::chrono::milliseconds limit) { return m_impl->WaitUp(limit); }
    void Traffic::Start(Direction direction, const FlowPlan& plan) { m_impl->Start(direction, plan); }
    void Traffic::SetWindow(Direction direction, std::size_t window) { m_impl->SetWindow(direction, window); }
    void Traffic::PaceReading(Direction direction, std::chrono::milliseconds pause)
    {
        m_impl->PaceReading(direction, pause);
    }
    const FlowCounters& Traffic::Counters(Direction direction) const { return m_impl->Counters(direction); }
    bool Traffic::Broken() const { return m_impl->Broken(); }
}
