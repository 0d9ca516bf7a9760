// The plug-in's sustained throughput under overload, end to end, beside the
// limit of the session transport over the in-memory channel:
//
//   application -> plug-in's WebSocket server -> bridge -> vc-host -> TCP
//   wire -> desktop-peer (reading as fast as data comes) -> its WebSocket
//   server -> application, and the same way back
//
// BM_PluginOverload/<direction>/<size>/<compressed>: for 10 s one
// application sends messages of <size> bytes back to back, as fast as its
// socket takes them (0: the local application towards the desktop, 1: the
// desktop's towards the local application); then what is in flight is
// waited for. <compressed> 1 is the plug-in as configured by default (texts
// from 1024 B on are compressed); 0 turns its compression off, to show what
// the rest of the road carries beside zlib. Reported:
// msgs_per_s and MB_per_s (texts received over the time until the last one
// came), the host's resident memory idle (rss_idle_kB) and its peak during
// the overload (rss_peak_kB, sampled every 100 ms), and the messages lost
// (lost: neither received nor answered; must be 0) and answered with an
// "error" (errors), and the texts the far end passed over, saw twice, late
// or changed (skipped, disordered; must be 0). The applications are
// Boost.Beast clients (tools/soak). The plug-in logs as it does by default:
// to its encrypted file, not to the console.
//
// BM_SessionTransportLimit/<size>: the same messages through the session
// transport alone, client to server over the in-memory channel, in batches
// of about 1 MiB: the limit the plug-in's road is measured against.
//
//   build/bench/BridgeLoadBench

#include "BridgeTree.h"
#include "HostStats.h"
#include "Support/SessionPair.h"
#include "Traffic.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

    void BM_PluginOverload(benchmark::State& state)
    {
        ::signal(SIGPIPE, SIG_IGN);
        const auto direction = state.range(0) == 0 ? SoakKit::Traffic::Up : SoakKit::Traffic::Down;
        const std::size_t size = std::size_t(state.range(1));
        const bool compressed = state.range(2) != 0;
        try
        {
            for (auto _ : state)
            {
                SoakKit::TreeOptions options = SoakKit::BuiltTree(VC_HOST_EXE, ZEV_PLUGIN, DESKTOP_PEER_EXE);
                options.consoleLog = false;
                if (!compressed) options.config = "OrvVdiVChZipSizeThreshold = -1\n";
                SoakKit::BridgeTree tree(options);
                SoakKit::Traffic traffic(tree.LocalPort(), tree.DesktopPort());
                if (!traffic.WaitUp(std::chrono::seconds(60))) throw std::runtime_error("the road did not come up");
                const long long idleKb = SoakKit::HostStats::Read(tree.HostPid()).rssKb;

                SoakKit::FlowPlan plan;
                plan.texts.fixedSize = size;
                plan.window = 0;
                const Clock::time_point start = Clock::now();
                plan.until = start + std::chrono::seconds(10);
                traffic.Start(direction, plan);
                const SoakKit::FlowCounters& c = traffic.Counters(direction);
                long long peakKb = idleKb;
                // The overload, then what is in flight (at most a minute).
                const Clock::time_point limit = plan.until + std::chrono::minutes(1);
                while ((!c.done || c.Missing() > 0) && Clock::now() < limit && !traffic.Broken())
                {
                    peakKb = std::max(peakKb, SoakKit::HostStats::Read(tree.HostPid()).rssKb);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                const double seconds = Seconds(Clock::now() - start);
                state.counters["msgs_per_s"] = double(c.received) / seconds;
                state.counters["MB_per_s"] = double(c.bytesReceived) / seconds / 1e6;
                state.counters["rss_idle_kB"] = double(idleKb);
                state.counters["rss_peak_kB"] = double(peakKb);
                state.counters["lost"] = double(c.Missing());
                state.counters["errors"] = double(c.errors);
                // Texts that the far end never saw though no error told of
                // them, or saw again, late or changed: must be 0.
                state.counters["skipped"] = double(c.skipped);
                state.counters["disordered"] = double(c.outOfOrder + c.changed);
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
        }
    }

    void BM_SessionTransportLimit(benchmark::State& state)
    {
        BenchSupport::Host host;
        BenchSupport::SessionPair pair(host);
        const std::size_t size = std::size_t(state.range(0));
        const std::size_t batch = std::max<std::size_t>((1u << 20) / size, 1);
        const Utils::ByteArray message(size, 0x5A);
        std::size_t expected = 0;
        for (auto _ : state)
        {
            expected += size * batch;
            host.Run([&] {
                for (std::size_t i = 0; i < batch; ++i) pair.Send(message);
            });
            pair.server.received.WaitFor(expected);
        }
        state.counters["msgs_per_s"] = benchmark::Counter(double(expected / size), benchmark::Counter::kIsRate);
        state.counters["MB_per_s"] = benchmark::Counter(double(expected) / 1e6, benchmark::Counter::kIsRate);
        pair.Destroy(host);
    }
}

BENCHMARK(BM_PluginOverload)
    ->ArgsProduct({{0, 1}, {100, 64 * 1024}, {1}})
    ->Args({0, 64 * 1024, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_SessionTransportLimit)->Arg(100)->Arg(64 * 1024)->UseRealTime();
