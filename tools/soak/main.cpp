// soak: the plug-in's whole road under paced mixed traffic both ways for a
// given time, run by hand (README.md). It starts vc-host with the built
// plug-in and desktop-peer (BridgeTree), connects an application at each end
// (Traffic), sends texts of 10 B to 256 KiB of Unicode both ways with at most
// 8 in flight each way, checks every text at the far end (exactly once, in
// order, unchanged), and samples the host's resident memory, threads and
// descriptors every 10 s, printed as a series:
//
//   soak t=<s> rss_kB=<n> threads=<n> fds=<n> up=<sent>/<received> down=<sent>/<received> errors=<n> sessions_closed=<n> phase=<mixed|slow-reader>
//
// In the middle of the run comes the slow-reader phase: the desktop's
// application sends back to back while the local application pauses after
// each message it reads, so that it reads more slowly than the desktop writes.
//
// At the end it waits for what is in flight, prints the summary, and exits
// with 0 when nothing was lost, repeated, reordered or changed, no "error"
// came and no session ended; 1 otherwise; 2 for a bad command line.

#include "BridgeTree.h"
#include "HostStats.h"
#include "Traffic.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    const char* const c_usage =
        "usage: soak [--seconds N] [--window N] [--sample-seconds N] [--seed N]\n"
        "            [--slow-reader-seconds N] [--read-pause-ms N]\n"
        "            [--vc-host PATH] [--plugin PATH] [--desktop-peer PATH]\n"
        "  --seconds              how long the traffic runs (default 900)\n"
        "  --window               messages in flight each way at most (default 8)\n"
        "  --sample-seconds       time between two samples (default 10)\n"
        "  --slow-reader-seconds  the slow-reader phase in the middle of the run\n"
        "                         (default: a third of the run; 0: none)\n"
        "  --read-pause-ms        the local application's pause after each message\n"
        "                         it reads in that phase (default 10)\n";

    struct Options
    {
        long seconds = 900;
        std::size_t window = 8;
        long sampleSeconds = 10;
        std::uint64_t seed = 1;
        long slowReaderSeconds = -1;   // a third of the run
        long readPauseMs = 10;
        SoakKit::TreeOptions tree = SoakKit::BuiltTree(VC_HOST_EXE, ZEV_PLUGIN, DESKTOP_PEER_EXE);
    };

    bool Parse(int argc, char** argv, Options& o)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            if (i + 1 >= argc) return false;
            const std::string value = argv[++i];
            if (arg == "--seconds") o.seconds = std::atol(value.c_str());
            else if (arg == "--window") o.window = std::size_t(std::atol(value.c_str()));
            else if (arg == "--sample-seconds") o.sampleSeconds = std::atol(value.c_str());
            else if (arg == "--seed") o.seed = std::strtoull(value.c_str(), nullptr, 10);
            else if (arg == "--slow-reader-seconds") o.slowReaderSeconds = std::atol(value.c_str());
            else if (arg == "--read-pause-ms") o.readPauseMs = std::atol(value.c_str());
            else if (arg == "--vc-host") o.tree.vcHost = value;
            else if (arg == "--plugin") o.tree.plugin = value;
            else if (arg == "--desktop-peer") o.tree.desktopPeer = value;
            else return false;
        }
        if (o.slowReaderSeconds < 0) o.slowReaderSeconds = o.seconds / 3;
        return o.seconds > 0 && o.sampleSeconds > 0 && o.window > 0 && o.slowReaderSeconds <= o.seconds &&
               o.readPauseMs > 0;
    }

    // The slow-reader phase: its span, and what the traffic does in it.
    class SlowReaderPhase
    {
    public:
        SlowReaderPhase(const Options& o, Clock::time_point start)
            : m_from(start + std::chrono::seconds((o.seconds - o.slowReaderSeconds) / 2)),
              m_to(m_from + std::chrono::seconds(o.slowReaderSeconds)),
              m_window(o.window),
              m_pause(o.readPauseMs)
        {
        }

        const char* Name() const { return m_on ? "slow-reader" : "mixed"; }

        // The phase's next edge after `now`, or `limit`.
        Clock::time_point NextEdge(Clock::time_point now, Clock::time_point limit) const
        {
            if (m_from > now && m_from < limit) return m_from;
            if (m_to > now && m_to < limit) return m_to;
            return limit;
        }

        // Begins or ends the phase as `now` asks.
        void Apply(SoakKit::Traffic& traffic, Clock::time_point now)
        {
            const bool on = now >= m_from && now < m_to;
            if (on == m_on) return;
            m_on = on;
            traffic.SetWindow(SoakKit::Traffic::Down, on ? 0 : m_window);
            traffic.PaceReading(SoakKit::Traffic::Down, on ? m_pause : std::chrono::milliseconds(0));
        }

    private:
        const Clock::time_point m_from;
        const Clock::time_point m_to;
        const std::size_t m_window;
        const std::chrono::milliseconds m_pause;
        bool m_on = false;
    };

    std::string Flow(const SoakKit::FlowCounters& c)
    {
        return std::to_string(c.sent.load()) + "/" + std::to_string(c.received.load());
    }

    void Sample(const SoakKit::BridgeTree& tree, const SoakKit::Traffic& traffic, Clock::time_point start,
                const SlowReaderPhase& phase)
    {
        const SoakKit::HostStats stats = SoakKit::HostStats::Read(tree.HostPid());
        const auto& up = traffic.Counters(SoakKit::Traffic::Up);
        const auto& down = traffic.Counters(SoakKit::Traffic::Down);
        std::cout << "soak t=" << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()
                  << " rss_kB=" << stats.rssKb << " threads=" << stats.threads << " fds=" << stats.descriptors
                  << " up=" << Flow(up) << " down=" << Flow(down) << " errors=" << up.errors + down.errors
                  << " sessions_closed=" << tree.SessionsClosed() << " phase=" << phase.Name() << std::endl;
    }

    void Summary(const char* name, const SoakKit::FlowCounters& c)
    {
        std::cout << "soak " << name << ": sent " << c.sent << ", received " << c.received << " ("
                  << c.bytesReceived / (1024 * 1024) << " MiB), errors " << c.errors << ", missing " << c.Missing()
                  << ", skipped " << c.skipped << ", out of order " << c.outOfOrder << ", changed " << c.changed
                  << std::endl;
    }
}

// The build reports every BOOST_ASSERT through a handler; this program's own
// ends it with the failed expression on standard error.
namespace boost
{
    void assertion_failed(const char* expr, const char* function, const char* file, long line)
    {
        std::cerr << "soak: assertion '" << expr << "' failed in " << function << " (" << file << ":" << line << ")"
                  << std::endl;
        std::abort();
    }

    void assertion_failed_msg(const char* expr, const char* msg, const char* function, const char* file, long line)
    {
        std::cerr << "soak: " << msg << ": ";
        assertion_failed(expr, function, file, line);
    }
}

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options))
    {
        std::cerr << c_usage;
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    try
    {
        SoakKit::BridgeTree tree(options.tree);
        std::cout << "soak host pid " << tree.HostPid() << ", local port " << tree.LocalPort() << ", desktop port "
                  << tree.DesktopPort() << std::endl;
        SoakKit::Traffic traffic(tree.LocalPort(), tree.DesktopPort());
        if (!traffic.WaitUp(std::chrono::seconds(60)))
        {
            std::cerr << "soak: the road did not come up\n";
            return 1;
        }
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::seconds(options.seconds);
        for (const auto direction : {SoakKit::Traffic::Up, SoakKit::Traffic::Down})
        {
            SoakKit::FlowPlan plan;
            plan.texts.seed = options.seed * 2 + std::uint64_t(direction);
            plan.window = options.window;
            plan.until = end;
            traffic.Start(direction, plan);
        }
        SlowReaderPhase phase(options, start);
        Sample(tree, traffic, start, phase);
        for (Clock::time_point next = start + std::chrono::seconds(options.sampleSeconds); next <= end;
             next += std::chrono::seconds(options.sampleSeconds))
        {
            for (Clock::time_point now = Clock::now(); now < next; now = Clock::now())
            {
                std::this_thread::sleep_until(phase.NextEdge(now, next));
                phase.Apply(traffic, Clock::now());
            }
            Sample(tree, traffic, start, phase);
        }
        phase.Apply(traffic, end);
        // What is in flight: until nothing is missing, at most a minute.
        const auto& up = traffic.Counters(SoakKit::Traffic::Up);
        const auto& down = traffic.Counters(SoakKit::Traffic::Down);
        for (const Clock::time_point limit = Clock::now() + std::chrono::minutes(1);
             (!up.done || !down.done || up.Missing() + down.Missing() > 0) && Clock::now() < limit && !traffic.Broken();)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Sample(tree, traffic, start, phase);
        Summary("up", up);
        Summary("down", down);
        const bool clean = up.Clean() && down.Clean() && up.Missing() + down.Missing() == 0 &&
                           up.errors + down.errors == 0 && tree.SessionsClosed() == 0 && !traffic.Broken();
        std::cout << "soak " << (clean ? "passed" : "FAILED") << std::endl;
        return clean ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "soak: " << e.what() << "\n";
        return 1;
    }
}
