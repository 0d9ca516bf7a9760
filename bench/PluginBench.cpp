// The plug-in end to end, loaded by the remote-desktop client stand-in, beside
// the in-process bridge chain (Support/BridgeChain.h) with the same round trip
// (Support/RoundTripClient.h), so that the ratio shows what the channel path
// adds:
//
//   A -> plug-in's WebSocket server -> bridge -> vc-host -> TCP wire ->
//   desktop-peer -> its WebSocket server -> B, and the same way back
//
// vc-host loads a copy of the plug-in from a folder of its own with a
// config.ini that logs to the console (which is how the start-up is timed and
// the WebSocket port learnt) and, as the plug-in does by default, to its
// encrypted log file; the local media application is /bin/true, its ending
// ignored, so that client A is the only client of the plug-in's server.
//
// The desktop side reads one packet from the channel per 50 ms tick, so the
// channel path is bounded by that tick (about 31 KB/s), not by the bridge:
// expect round trips of tens of milliseconds and 64 KiB messages that take
// seconds.
//
// BM_Plugin/<size>: round trips of one message in flight (100 of 100 B or
// 1 KiB, 20 of 64 KiB), p50/p99 in microseconds and messages per second.
// BM_PluginStartAndMemory: the time from the entry call to "Start listening
// on", and the host's resident memory before loading, once listening, with
// the channel up, and after 100 x 100 B, 100 x 1 KiB and 20 x 64 KiB.
// Both start the processes afresh for each repetition. The figures are the
// medians of five repetitions:
//   build/bench/PluginBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "Support/BridgeChain.h"
#include "Support/OutputWatch.h"
#include "Support/RoundTripClient.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace
{
    namespace fs = std::filesystem;
    using BenchSupport::OutputWatch;
    using BenchSupport::RoundTripClient;
    using Clock = std::chrono::steady_clock;

    // The plug-in two folders down in a temporary tree, so that the relative
    // paths of its configuration (logs, the media log folder) stay inside.
    class Tree
    {
    public:
        Tree()
        {
            std::random_device rd;
            m_dir = fs::temp_directory_path() / ("plugin-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
            fs::create_directories(m_dir / "client" / "plugin");
            fs::copy_file(ZEV_PLUGIN, Plugin());
            std::ofstream(m_dir / "client" / "plugin" / "config.ini") << "LogToCout = true\n"
                                                                         "OrvVdiJsExe = /bin/true\n"
                                                                         "OrvVdiJsIgnoreErrors = true\n";
        }
        ~Tree()
        {
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
        }

        fs::path Plugin() const { return m_dir / "client" / "plugin" / "libZevVMwarePlugin.so"; }
        const fs::path& Dir() const { return m_dir; }

    private:
        fs::path m_dir;
    };

    // The number that starts at `pos` of a line.
    long long NumberAfter(const std::string& text, std::size_t pos) { return std::stoll(text.substr(pos)); }

    long long Nanoseconds(Clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }

    // The host with the plug-in, the desktop side and both clients, up and
    // connected; what the start-up measured.
    class PluginWorld
    {
    public:
        PluginWorld()
            : m_host(HostCommandLine(m_tree)),
              m_hostOut(m_host)
        {
            const long long wirePort = Number("vc-host port ");
            rssBeforeKb = Number("vc-host rss ");
            const long long entryNs = Number("vc-host entry-call ");
            const OutputWatch::Line listening = Expect("Start listening on");
            listenMs = double(Nanoseconds(listening.at) - entryNs) / 1e6;
            const int wsPort = int(NumberAfter(listening.text, listening.text.rfind(':') + 1));
            rssListeningKb = Rss();

            m_peer = std::make_unique<TestSupport::ChildProcess>(
                std::vector<std::string>{DESKTOP_PEER_EXE, "--host-port", std::to_string(wirePort)});
            const std::string wsLine = "desktop-peer ws-port ";
            const auto peerPort = m_peer->WaitForLine(wsLine);
            if (!peerPort) throw std::runtime_error("desktop-peer did not start");
            b = std::make_unique<RoundTripClient>(RoundTripClient::Role::EchoRecv, int(NumberAfter(*peerPort, wsLine.size())));
            a = std::make_unique<RoundTripClient>(RoundTripClient::Role::Measure, wsPort);
            if (!a->WaitBridgeUp()) throw std::runtime_error("the channel did not come up");
            rssChannelKb = Rss();
        }

        ~PluginWorld()
        {
            a.reset();
            b.reset();
            if (m_peer)
            {
                m_peer->Signal(SIGTERM);
                m_peer->WaitExit(BenchSupport::c_idleLimit);
            }
            // The host's output is the watch's alone until it ends.
            try
            {
                m_host.WriteLine("exit 0");
            }
            catch (const std::exception&)
            {
                // The host has gone already.
            }
            m_hostOut.WaitForEnd(BenchSupport::c_idleLimit);
        }

        // The host's resident memory now, in kB.
        long long Rss()
        {
            m_host.WriteLine("rss");
            return Number("vc-host rss ");
        }

        long long rssBeforeKb = 0;
        double listenMs = 0;
        long long rssListeningKb = 0;
        long long rssChannelKb = 0;
        std::unique_ptr<RoundTripClient> b;
        std::unique_ptr<RoundTripClient> a;

    private:
        static std::vector<std::string> HostCommandLine(const Tree& tree)
        {
            // A host that has gone must fail a write to it, not end the
            // benchmark.
            ::signal(SIGPIPE, SIG_IGN);
            // The plug-in's data folder (logs, crash reports) lies under the
            // home folder: the tree is its home.
            ::setenv("HOME", tree.Dir().c_str(), 1);
            ::setenv("XDG_DATA_HOME", (tree.Dir() / "data").c_str(), 1);
            return {VC_HOST_EXE, "--plugin", tree.Plugin().string(), "--stats"};
        }

        OutputWatch::Line Expect(const std::string& part)
        {
            std::optional<OutputWatch::Line> line = m_hostOut.WaitFor(part, BenchSupport::c_idleLimit);
            if (!line) throw std::runtime_error("vc-host never said '" + part + "'");
            return *line;
        }

        // The number after `prefix` in the next line that holds it (the
        // plug-in's own console lines may run into the host's).
        long long Number(const std::string& prefix)
        {
            const std::string text = Expect(prefix).text;
            return NumberAfter(text, text.find(prefix) + prefix.size());
        }

        Tree m_tree;
        TestSupport::ChildProcess m_host;
        OutputWatch m_hostOut;
        std::unique_ptr<TestSupport::ChildProcess> m_peer;
    };

    struct Load
    {
        int size;
        int count;
        const char* name;
    };
    constexpr Load c_loads[] = {{100, 100, "100B"}, {1024, 100, "1KiB"}, {65536, 20, "64KiB"}};

    const Load& LoadOf(int size)
    {
        for (const Load& load : c_loads)
            if (load.size == size) return load;
        throw std::invalid_argument("no load of " + std::to_string(size) + " bytes");
    }

    void BM_Plugin(benchmark::State& state)
    {
        BenchSupport::BuildConfiguration();
        const Load& load = LoadOf(int(state.range(0)));
        const std::wstring message = BenchSupport::SendMessage(BenchSupport::Letters(std::size_t(load.size)));
        try
        {
            PluginWorld world;
            std::vector<double> samples;
            // A few short round trips first, as the in-process chain has.
            bool ok = world.a->Run(BenchSupport::SendMessage(BenchSupport::Letters(100)), 5, samples);
            samples.clear();
            for (auto _ : state) ok = ok && world.a->Run(message, load.count, samples);
            if (!ok) state.SkipWithError("a round trip did not come back");
            BenchSupport::ReportRoundTrips(state, samples, load.count);
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
        }
    }

    void BM_PluginStartAndMemory(benchmark::State& state)
    {
        BenchSupport::BuildConfiguration();
        try
        {
            for (auto _ : state)
            {
                PluginWorld world;
                state.counters["listen_ms"] = world.listenMs;
                state.counters["rss_before_kB"] = double(world.rssBeforeKb);
                state.counters["rss_listening_kB"] = double(world.rssListeningKb);
                state.counters["rss_channel_kB"] = double(world.rssChannelKb);
                for (const Load& load : c_loads)
                {
                    std::vector<double> samples;
                    const std::wstring message = BenchSupport::SendMessage(BenchSupport::Letters(std::size_t(load.size)));
                    if (!world.a->Run(message, load.count, samples))
                    {
                        state.SkipWithError("a round trip did not come back");
                        return;
                    }
                    state.counters[std::string("rss_after_") + load.name + "_kB"] = double(world.Rss());
                }
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
        }
    }

    void BM_BridgeChain(benchmark::State& state) { BenchSupport::BridgeChainRoundTrip(state, true, false); }
    void BM_BridgeChainLogged(benchmark::State& state) { BenchSupport::BridgeChainRoundTrip(state, true, true); }
}

BENCHMARK(BM_BridgeChain)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeChainLogged)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plugin)->Arg(100)->Arg(1024)->Arg(65536)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginStartAndMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
