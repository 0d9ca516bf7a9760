// WebSocket echo on 127.0.0.1: our server and client (owner sides on message
// threads, I/O on "AsioIo") against a plain Boost.Beast asynchronous echo
// server and client, each on an I/O context thread of its own. Both sides
// send with TCP_NODELAY. Each connection keeps one
// text message in flight (send, wait for the echo, send again); reported
// are the round trips per second over all connections and the round trip's
// p50 and p99 in microseconds, for 100 B and 64 KiB and for 1 and 8
// connections.

#include "Support/BenchSupport.h"
#include "Support/IoContextThread.h"
#include "Utils/StringUtils.h"
#include "ZevWebSock/WebSocket.h"
#include "ZevWebSock/WebSocketSrv.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    // One benchmark iteration runs this many round trips on every connection, so the cost of
    // waking the client thread and waiting for the countdown is spread over 200 echoes. Both
    // clients refill their counter from it and Report multiplies by it, so the three must keep
    // using the same constant.
    constexpr int RoundTripsPerConnection = 200;

    // The round-trip times of one benchmark run, from any thread.
    class Samples
    {
    public:
        void Add(Clock::duration d)
        {
            // Report reads the vector without this lock. That holds because both clients add their
            // last sample before they hit the countdown, and Report runs only after the wait for
            // it.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_us.push_back(std::chrono::duration<double, std::micro>(d).count());
        }

        void Report(benchmark::State& state, int connections)
        {
            std::sort(m_us.begin(), m_us.end());
            // The index is cut down to a whole number: with 200 samples p50 reads index 99 (0.5 *
            // 199 = 99.5) and p99 reads index 197. The empty test comes first because size() - 1
            // would wrap around on an empty vector.
            const auto at = [&](double q) { return m_us.empty() ? 0.0 : m_us[std::size_t(q * (m_us.size() - 1))]; };
            state.counters["p50_us"] = at(0.50);
            state.counters["p99_us"] = at(0.99);
            // Counts round trips, not single messages: 10 iterations over 8 connections give 10 *
            // 8 * 200 = 16000, which kIsRate then divides by the elapsed time.
            state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()) * connections *
                                                              RoundTripsPerConnection,
                                                          benchmark::Counter::kIsRate);
        }

    private:
        std::mutex m_mutex;
        std::vector<double> m_us;
    };

    // An ASCII letter takes one byte in UTF-8, so the wide text made from this for our client
    // stands for as many bytes as the narrow text of the baseline.
    std::string Payload(std::size_t size)
    {
        return std::string(size, 'x');
    }

    // ---- ours ----

    class EchoServer : public ZevWebSock::IWebSockSrvEvents, public ZevWebSock::IWebSockEvents
    {
    public:
        void WsOnStartListen(ZevWebSock::WebSocketSrv&, const ZevNet::HostAddr& addr) override
        {
            // The server is opened on port 0, so the port to connect to is known only here. It is
            // stored before the hit, because the benchmark goes on to read it as soon as the wait
            // returns.
            port = addr.Port();
            listening.Hit();
        }
        void WsOnNewConnection(ZevWebSock::WebSocketSrv&, const ZevWebSock::WebSockHandle& handle) override
        {
            sockets.push_back(std::make_unique<ZevWebSock::WebSocket>(*this, handle));
        }
        void WsOnServerError(ZevWebSock::WebSocketSrv&, const ZevWebSock::WsError&) override {}
        void WsOnConnected(ZevWebSock::WebSocket&) override {}
        void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data) override { socket.Send(data); }
        void WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError&) override {}

        int port = 0;
        BenchSupport::Countdown listening;
        std::unique_ptr<ZevWebSock::WebSocketSrv> server;
        std::vector<std::unique_ptr<ZevWebSock::WebSocket>> sockets;
    };

    class EchoClients : public ZevWebSock::IWebSockEvents
    {
    public:
        EchoClients(Samples& samples, const ZevWebSock::WsData& message) : m_samples(samples), m_message(message) {}

        // The same countdown serves two phases: first it counts connected sockets, later the
        // sockets that have finished their round. It is reset to the number of connections before
        // each phase.
        void WsOnConnected(ZevWebSock::WebSocket&) override { events.Hit(); }
        void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData&) override
        {
            State& s = m_state[&socket];
            // The time is taken before any other work on the echo, so the bookkeeping and the next
            // send do not count towards this round trip.
            m_samples.Add(Clock::now() - s.sent);
            // Start sends the first message and this handler the other 199; the 200th echo brings
            // the counter to 0, reports the socket as done and sends nothing more.
            if (--s.left == 0)
            {
                events.Hit();
                return;
            }
            SendOn(socket);
        }
        void WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError&) override {}

        // On the clients' thread: a round of round trips on every socket.
        void Start()
        {
            for (const auto& socket : sockets)
            {
                m_state[socket.get()].left = RoundTripsPerConnection;
                SendOn(*socket);
            }
        }

        BenchSupport::Countdown events;
        std::vector<std::unique_ptr<ZevWebSock::WebSocket>> sockets;

    private:
        struct State
        {
            int left = 0;
            Clock::time_point sent;
        };

        void SendOn(ZevWebSock::WebSocket& socket)
        {
            // Stamped before the send, so the cost of Send itself is part of the measured round
            // trip.
            m_state[&socket].sent = Clock::now();
            socket.Send(m_message);
        }

        Samples& m_samples;
        const ZevWebSock::WsData m_message;
        // Has no lock: Start fills it on the clients' thread and the socket events use it there
        // too. The key is the socket's address, so an entry means something only while that socket
        // lives.
        std::map<ZevWebSock::WebSocket*, State> m_state;
    };

    void BM_OurEcho(benchmark::State& state)
    {
        const auto size = static_cast<std::size_t>(state.range(0));
        const int connections = static_cast<int>(state.range(1));
        // Both threads are declared before the objects whose code runs on them, so they are
        // destroyed after them.
        iCore::MsgThread serverThread("EchoSrv", Platform::Thread::NormalPriority, true, iCore::MsgThreadStrict);
        iCore::MsgThread clientThread("EchoCli", Platform::Thread::NormalPriority, true, iCore::MsgThreadStrict);
        Samples samples;
        EchoServer server;
        EchoClients clients(samples, ZevWebSock::WsData(Utils::Utf8ToWstring(Payload(size))));

        // Armed before the server is created, since the listening event may come before the
        // creating call returns.
        server.listening.Reset(1);
        iCore::MsgThreadFnBlocked(serverThread, [&] {
            server.server = std::make_unique<ZevWebSock::WebSocketSrv>(
                server, ZevWebSock::WebSockSrvOptions(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), "", nullptr));
        });
        server.listening.Wait();
        clients.events.Reset(connections);
        iCore::MsgThreadFnBlocked(clientThread, [&] {
            ZevWebSock::WebSockOptions options;
            options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, server.port);
            for (int i = 0; i < connections; ++i)
            {
                clients.sockets.push_back(std::make_unique<ZevWebSock::WebSocket>(clients, options));
            }
        });
        clients.events.Wait();

        for (auto _ : state)
        {
            clients.events.Reset(connections);
            // This call returns once the first messages are sent; the remaining round trips are
            // driven by WsOnData, and the wait below ends the iteration.
            iCore::MsgThreadFnBlocked(clientThread, [&] { clients.Start(); });
            clients.events.Wait();
        }
        samples.Report(state, connections);

        // The sockets are destroyed on the threads that created them, the clients' first; on the
        // server side the accepted sockets go before the server they came from.
        iCore::MsgThreadFnBlocked(clientThread, [&] { clients.sockets.clear(); });
        iCore::MsgThreadFnBlocked(serverThread, [&] {
            server.sockets.clear();
            server.server.reset();
        });
    }

    // ---- Boost.Beast baseline ----

    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    using tcp = boost::asio::ip::tcp;

    class BeastEchoSession : public std::enable_shared_from_this<BeastEchoSession>
    {
    public:
        explicit BeastEchoSession(tcp::socket socket) : m_ws(std::move(socket))
        {
            beast::get_lowest_layer(m_ws).socket().set_option(tcp::no_delay(true));
        }

        void Start()
        {
            // The handler's shared_ptr is what keeps the session alive, as nothing else holds one
            // after the accept handler returns. When an operation fails, its handler returns
            // without starting another and the session goes with it.
            m_ws.async_accept([self = shared_from_this()](beast::error_code ec) {
                if (!ec) self->Read();
            });
        }

    private:
        void Read()
        {
            m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return;
                // Answers with the frame type that came in, text for text and binary for binary.
                self->m_ws.text(self->m_ws.got_text());
                self->m_ws.async_write(self->m_buffer.data(), [self](beast::error_code ec2, std::size_t) {
                    if (ec2) return;
                    // The write sends straight from the read buffer, so it may be emptied only
                    // once the write is complete. Without this the next read would append to the
                    // old message and each echo would grow.
                    self->m_buffer.consume(self->m_buffer.size());
                    self->Read();
                });
            });
        }

        websocket::stream<beast::tcp_stream> m_ws;
        beast::flat_buffer m_buffer;
    };

    class BeastEchoClient : public std::enable_shared_from_this<BeastEchoClient>
    {
    public:
        BeastEchoClient(boost::asio::io_context& io, Samples& samples, const std::string& message,
                        BenchSupport::Countdown& events)
            : m_ws(io), m_samples(samples), m_message(message), m_events(events)
        {
        }

        void Connect(const tcp::endpoint& endpoint)
        {
            beast::get_lowest_layer(m_ws).async_connect(endpoint, [self = shared_from_this()](beast::error_code ec) {
                if (ec) return;
                // Set only after the connect, when the socket is open, and before the handshake,
                // so it covers all WebSocket traffic.
                beast::get_lowest_layer(self->m_ws).socket().set_option(tcp::no_delay(true));
                self->m_ws.async_handshake("127.0.0.1", "/", [self](beast::error_code ec2) {
                    if (!ec2) self->m_events.Hit();
                });
            });
        }

        void Start()
        {
            m_left = RoundTripsPerConnection;
            Send();
        }

        void Close()
        {
            // Closes the TCP socket without a WebSocket closing handshake; the overload with an
            // error code does not throw. The server session's pending read then ends with an
            // error, which releases that session.
            beast::error_code ec;
            beast::get_lowest_layer(m_ws).socket().close(ec);
        }

    private:
        void Send()
        {
            m_sent = Clock::now();
            m_ws.text(true);
            // The write refers to m_message without copying it, so the member has to stay
            // unchanged until the handler runs. The read starts only after the write is complete,
            // which keeps one message in flight.
            m_ws.async_write(boost::asio::buffer(m_message), [self = shared_from_this()](beast::error_code ec,
                                                                                          std::size_t) {
                if (ec) return;
                self->m_ws.async_read(self->m_buffer, [self](beast::error_code ec2, std::size_t) {
                    if (ec2) return;
                    self->m_samples.Add(Clock::now() - self->m_sent);
                    self->m_buffer.consume(self->m_buffer.size());
                    if (--self->m_left == 0)
                    {
                        self->m_events.Hit();
                        return;
                    }
                    self->Send();
                });
            });
        }

        websocket::stream<beast::tcp_stream> m_ws;
        beast::flat_buffer m_buffer;
        Samples& m_samples;
        const std::string m_message;
        BenchSupport::Countdown& m_events;
        int m_left = 0;
        Clock::time_point m_sent;
    };

    void BM_BeastEcho(benchmark::State& state)
    {
        const auto size = static_cast<std::size_t>(state.range(0));
        const int connections = static_cast<int>(state.range(1));
        // The I/O contexts come first because the acceptor and the clients' streams are bound to
        // them and must be destroyed before them.
        TestSupport::IoContextThread serverIo;
        TestSupport::IoContextThread io;
        Samples samples;
        BenchSupport::Countdown events;
        tcp::acceptor acceptor(serverIo.io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        // A std::function, so that the lambda can call itself by name to wait for the next
        // connection. Closing the acceptor ends the chain, as the pending accept then completes
        // with an error.
        std::function<void()> accept = [&] {
            acceptor.async_accept([&](beast::error_code ec, tcp::socket socket) {
                if (ec) return;
                std::make_shared<BeastEchoSession>(std::move(socket))->Start();
                accept();
            });
        };
        std::vector<std::shared_ptr<BeastEchoClient>> clients;
        events.Reset(connections);
        // The acceptor has been listening since it was constructed, so a client that connects
        // before this accept is started waits in the system's queue.
        serverIo.Run([&] { accept(); });
        io.Run([&] {
            for (int i = 0; i < connections; ++i)
            {
                clients.push_back(std::make_shared<BeastEchoClient>(io.io, samples, Payload(size), events));
                clients.back()->Connect(acceptor.local_endpoint());
            }
        });
        events.Wait();

        for (auto _ : state)
        {
            events.Reset(connections);
            io.Run([&] {
                for (const auto& client : clients) client->Start();
            });
            events.Wait();
        }
        samples.Report(state, connections);

        serverIo.Run([&] { acceptor.close(); });
        io.Run([&] {
            for (const auto& client : clients) client->Close();
        });
    }

    void Args(benchmark::internal::Benchmark* b)
    {
        // Gives four runs: 100 bytes with 1 and 8 connections, then 65536 bytes with 1 and 8. The
        // benchmarks read the size as range(0) and the connections as range(1).
        for (const int size : {100, 64 * 1024})
        {
            for (const int connections : {1, 8})
            {
                b->Args({size, connections});
            }
        }
        // The echoes run on other threads while the benchmark's own thread mostly waits, so its
        // CPU time would say little; wall time sets the iteration count and the rate.
        b->ArgNames({"bytes", "conns"})->UseRealTime()->Unit(benchmark::kMillisecond);
    }
}

BENCHMARK(BM_OurEcho)->Apply(Args);
BENCHMARK(BM_BeastEcho)->Apply(Args);
