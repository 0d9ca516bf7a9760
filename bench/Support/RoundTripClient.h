#pragma once
// The WebSocket round trip of the bridge benchmarks, one piece of code for
// the in-process bridge chain and for the plug-in under the host stand-in.
//
// A RoundTripClient is a WebSocket client of a bridge's local server, on a
// message thread of its own that it owns; the benchmark's thread creates it,
// runs rounds and destroys it. Its role decides what it does with a text:
//  - Measure (client A, on the user's side): sends a "send" message, waits
//    for what comes back, records the round trip and sends the next;
//  - EchoRecv (client B, on the desktop side of a bridge): answers each
//    "recv" with a "send" of the same data;
//  - EchoRaw (client B without a bridge): answers each text with itself.
// Every wait is bounded: a round that stops making progress, a connection
// that never opens or a bridge that never comes up fails the benchmark
// instead of hanging it.

#include "Support/BenchSupport.h"
#include "ZevWebSock/WebSocket.h"
#include "iCore/MsgThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace BenchSupport
{
    // How long a wait may go without progress before the benchmark fails.
    inline constexpr std::chrono::milliseconds c_idleLimit{30000};

    // `size` letters from a fixed pseudo-random sequence: no escapes in JSON,
    // and compression has work to do.
    std::string Letters(std::size_t size);

    // A "send" message of the local application carrying `data`.
    std::wstring SendMessage(const std::string& data);

    // A message thread with the given name, as the benchmarks' sides use.
    std::unique_ptr<iCore::MsgThread> MakeThread(const std::string& name);

    class RoundTripClient : public ZevWebSock::IWebSockEvents
    {
    public:
        enum class Role
        {
            Measure,
            EchoRecv,
            EchoRaw,
        };

        // Connects to 127.0.0.1:port; throws std::runtime_error when the
        // connection fails or does not open in time.
        RoundTripClient(Role role, int port);
        ~RoundTripClient() override;

        // Waits until the bridge reports its channel connected and the
        // application on the other side connected ("transport_state");
        // false when that does not come in time.
        bool WaitBridgeUp();

        // `count` round trips with `message`, one in flight, each appended
        // to `samples` in microseconds. Measure only; a bridged client counts
        // only "recv" answers. False when the round stopped making progress.
        bool Run(const std::wstring& message, int count, std::vector<double>& samples);

        void WsOnConnected(ZevWebSock::WebSocket&) override;
        void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data) override;
        void WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError&) override;

        // A client that answers "recv" only (A in front of a bridge).
        bool m_bridged = true;

    private:
        void SendOne();

        const Role m_role;
        std::unique_ptr<iCore::MsgThread> m_thread;
        std::unique_ptr<ZevWebSock::WebSocket> m_socket;
        Countdown m_open;
        Countdown m_up;
        Countdown m_done;
        std::atomic<bool> m_failed{false};
        bool m_upSeen = false;
        std::wstring m_message;
        std::vector<double>* m_samples = nullptr;
        int m_left = 0;
        std::chrono::steady_clock::time_point m_sent;
    };

    // The counters of a series of round trips: p50_us and p99_us of the
    // samples, and msgs/s over the benchmark's time (`perIteration` round
    // trips in each iteration).
    void ReportRoundTrips(benchmark::State& state, std::vector<double> samples, int perIteration);
}
