// The plug-in under load, end to end (LoadRoad.h): bursts sent back to back
// by either application cross whole or are answered, with a host that keeps
// up and with one that is slow; a packet cut short on the wire does not wedge
// the channel; and the host's memory stays flat over tens of thousands of
// messages. One process tree per scenario.

#include "LoadRoad.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace
{
    using LoadTest::App;
    using LoadTest::Road;
    using namespace std::chrono_literals;

    struct Burst
    {
        std::size_t count;
        std::size_t size;
    };

    // Many small texts, a middle size above the compression threshold, and
    // large ones.
    const std::vector<Burst> c_bursts = {{5000, 100}, {1000, 8 * 1024}, {200, 64 * 1024}};

    // Each burst: every message arrives once and in order or its sender got
    // an "error" for it, no session ends on the way, and a message sent
    // afterwards crosses within a second. `during` runs once each burst is
    // on its way (a slow host's hold is released there).
    void BurstsCross(Road& road, App& from, App& to, const std::function<void()>& during = {})
    {
        for (const Burst& burst : c_bursts)
        {
            SCOPED_TRACE(std::to_string(burst.count) + " x " + std::to_string(burst.size) + " B from " + from.Name());
            const std::size_t closed = road.SessionsClosed();
            const std::int64_t first = from.Burst(burst.count, burst.size);
            if (during) during();
            EXPECT_TRUE(LoadTest::Crossed(from, to, first, burst.count));
            EXPECT_EQ(road.SessionsClosed(), closed) << "a session ended under the burst; the host's lines up to it:\n"
                                                     << road.HostLinesToClose(closed, 60);
            EXPECT_TRUE(LoadTest::CrossesWithin(from, to, 1s));
        }
    }

    TEST(BridgeUnderLoad, BurstsFromTheLocalApplicationCrossWhole)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        BurstsCross(road, road.Local(), road.Remote());
    }

    TEST(BridgeUnderLoad, BurstsFromTheDesktopCrossWhole)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        BurstsCross(road, road.Remote(), road.Local());
    }

    // Writes that the host completes late: the results are held until the
    // first message of the burst has reached the desktop, then released.
    TEST(BridgeUnderLoad, BurstsCrossAHostThatCompletesWritesLate)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        BurstsCross(road, road.Local(), road.Remote(), [&] {
            ASSERT_TRUE(road.Command("results hold"));
            ASSERT_TRUE(road.Remote().Process().WaitForLine("got ", 60s));
            ASSERT_TRUE(road.Command("sync"));
            ASSERT_TRUE(road.Command("results complete"));
            ASSERT_TRUE(road.Command("release"));
        });
    }

    // A host that refuses writes for now: its queue is full (8, no buffer)
    // or it has no memory for them (12), for the next 3 seconds. A refusal
    // counted in writes would last as long as the plug-in takes to try that
    // many times, and it tries again only between the texts it works on:
    // under ThreadSanitizer 30 refusals outlast a whole burst of 64 KiB texts
    // (12 to 15 s), a ping handed meanwhile waits unwritten close to the 20 s
    // after which it is given up, and the burst then reaches the desktop all
    // at once.
    TEST(BridgeUnderLoad, BurstsCrossAHostThatRefusesWritesForAWhile)
    {
        for (const char* code : {"8", "12"})
        {
            SCOPED_TRACE(std::string("code ") + code);
            Road road;
            ASSERT_TRUE(road.Up());
            const std::string refuse = std::string("refuse-for 3000 ") + code;
            BurstsCross(road, road.Local(), road.Remote(), [&] { ASSERT_TRUE(road.Command(refuse)); });
        }
    }

    // The desktop side writes half a packet and then nothing: the plug-in
    // drops the partial packet after the fragment time-out, whatever the
    // session's state, and once the desktop side writes again a new session
    // opens and messages cross both ways. desktop-peer logs (--log) where it
    // cut. Cut while the session is up (SIGUSR1):
    TEST(BridgeUnderLoad, APacketCutShortIsDroppedAndTheNextSessionOpens)
    {
        {
            LoadTest::RoadOptions options;
            options.desktopArgs.push_back("--log");
            Road road(options);
            ASSERT_TRUE(road.Up());
            const std::size_t closed = road.SessionsClosed();
            road.Desktop().Signal(SIGUSR1);
            road.Remote().Burst(1, 3000);
            ASSERT_TRUE(road.Desktop().WaitForLine(TestSupport::Contains("desktop-peer: packet"), "the cut"));
            ASSERT_TRUE(road.Host().WaitForLine(TestSupport::Contains("PacketRecvTimeout"), "the fragment time-out"));
            EXPECT_GT(road.SessionsClosed(), closed);
            road.Desktop().Signal(SIGUSR2);
            ASSERT_TRUE(road.Host().WaitForLine(TestSupport::Contains("Session Connected"), "the next session", 60s));
            ASSERT_TRUE(road.Local().WaitUp());
            EXPECT_TRUE(LoadTest::CrossesWithin(road.Local(), road.Remote(), 1s));
            EXPECT_TRUE(LoadTest::CrossesWithin(road.Remote(), road.Local(), 1s));
        }
    }

    // Cut in the desktop side's first packet (its answer to the plug-in's
    // connect), while the plug-in waits for that answer. The drop is logged
    // on the session engine's "FsmWarning" tag, of the User level: the
    // engine's node logs at that level here. The desktop side thinks the
    // session open until its ping watchdog gives up; a connect retry of the
    // plug-in after that opens the next one.
    TEST(BridgeUnderLoad, APacketCutShortInTheOpeningIsDroppedAndTheSessionOpens)
    {
        {
            LoadTest::RoadOptions options;
            options.desktopArgs.insert(options.desktopArgs.end(), {"--log", "--cut-packet", "1"});
            options.config = "LogNodes = R = 3; R.VdiClient.VdiLeg.MbcAdapter.StlClient = 4\n";
            options.waitUp = false;
            Road road(options);
            ASSERT_TRUE(road.Up());
            ASSERT_TRUE(road.Desktop().WaitForLine(TestSupport::Contains("desktop-peer: packet 1 cut"), "the cut"));
            // Before a session is up, only the partial bytes go.
            ASSERT_TRUE(road.Host().WaitForLine(
                TestSupport::Contains("Incomplete packet dropped in state stWaitConnected: 16 bytes"),
                "the fragment time-out"));
            road.Desktop().Signal(SIGUSR2);
            ASSERT_TRUE(road.Host().WaitForLine(TestSupport::Contains("Session Connected"), "the next session", 60s));
            ASSERT_TRUE(road.Local().WaitUp());
            ASSERT_TRUE(road.Remote().WaitUp());
            EXPECT_TRUE(LoadTest::CrossesWithin(road.Local(), road.Remote(), 1s));
        }
    }

    // The local application stops reading (it is stopped) while the
    // desktop's application sends a stream of 64 KiB texts, uncompressed
    // (the numbered texts would shrink to some hundred bytes). The host's
    // channel cannot be paused: the plug-in holds the host's thread back
    // while something moves towards the application, and once nothing has
    // for its read-nothing limit (one warning line), it holds what comes up
    // to its bound (48 MiB or 32,768 packets), then drops it and resets the
    // session: one error line that says how long the application read
    // nothing, no session ends before it, and the host's memory stays within
    // 128 MiB of its level before the stream, where holding the whole stream
    // would pass it. Once the application reads again, a new session carries
    // a message both ways.
    TEST(BridgeUnderLoad, AnApplicationThatStopsReadingCostsABoundedHoldAndOneSessionReset)
    {
        constexpr std::size_t c_burst = 100;
        constexpr std::size_t c_size = 64 * 1024;
        constexpr int c_maxBursts = 30;  // 190 MiB
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer keeps four bytes of shadow for every byte the host
        // touches: the same bound on the host's own memory.
        constexpr long long c_boundKb = 5 * 128 * 1024;
#else
        constexpr long long c_boundKb = 128 * 1024;
#endif
        LoadTest::RoadOptions options;
        options.desktopConfig = "OrvVdiVChZipSizeThreshold = -1\n";
        HostReusesFreedMemory(options);
        Road road(options);
        ASSERT_TRUE(road.Up());
        const long long before = road.HostRssKb();
        long long peak = before;
        // Counted, not waited for: the memory's answers pass over other lines.
        const TestSupport::LineMatch reset = TestSupport::Contains("Received data beyond the bound of");
        const TestSupport::LineMatch connected = TestSupport::Contains("Session Connected");
        const std::size_t sessions = road.Host().CountLines(connected);
        const std::size_t closed = road.SessionsClosed();
        App& local = road.Local();
        App& remote = road.Remote();
        local.Process().Signal(SIGSTOP);
        const auto memoryWithinBound = [&]() -> testing::AssertionResult {
            testing::Test::RecordProperty("rss_growth_kB", int(peak - before));
            if (peak - before <= c_boundKb) return testing::AssertionSuccess();
            return testing::AssertionFailure() << "before the stream: " << before << " kB, at most: " << peak << " kB";
        };
        const auto burst = [&] {
            remote.Burst(c_burst, c_size);
            ASSERT_TRUE(remote.WaitBurstSent(c_burst, c_size, 60s));
            peak = std::max(peak, road.HostRssKb());
        };
        for (int i = 0; i < c_maxBursts && road.Host().CountLines(reset) == 0; ++i) burst();
        EXPECT_TRUE(memoryWithinBound());
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return road.Host().CountLines(reset) > 0; }, 60s));
        // The reset is the first session close of the stream, and the host
        // told once before it that it stopped waiting.
        const TestSupport::LineMatch stoppedWaiting = TestSupport::Contains("the local application has read nothing for");
        std::size_t closes = 0;
        std::size_t warnings = 0;
        for (const std::string& line : road.Host().Lines())
        {
            if (reset(line)) break;
            if (line.find("Close session:") != std::string::npos) ++closes;
            if (stoppedWaiting(line)) ++warnings;
        }
        EXPECT_EQ(closes, closed) << "a session ended before the reset; the host's lines up to it:\n"
                                  << road.HostLinesToClose(closed, 60);
        EXPECT_EQ(warnings, 1u);
        // The new session holds again, below the bound (on a slow machine the
        // host may tell once more that it stopped waiting: a new stall).
        burst();
        burst();
        local.Process().Signal(SIGCONT);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return road.Host().CountLines(connected) > sessions; }, 60s));
        ASSERT_TRUE(local.WaitUp());
        EXPECT_TRUE(LoadTest::CrossesWithin(local, remote, 30s));
        EXPECT_TRUE(LoadTest::CrossesWithin(remote, local, 30s));
        EXPECT_EQ(road.Host().CountLines(reset), 1u);
        EXPECT_EQ(road.Host().CountLines(TestSupport::Contains("the local application read nothing for")), 1u);
        EXPECT_TRUE(memoryWithinBound());
    }

    constexpr std::size_t c_warmUp = 1000;

    // LOAD_MEMORY_MESSAGES, for a longer run by hand: the whole count of
    // messages, the first 1,000 included (else `rest` follow them).
    std::size_t MessagesAfterWarmUp(std::size_t rest)
    {
        const char* text = std::getenv("LOAD_MEMORY_MESSAGES");
        const unsigned long long whole = text ? std::strtoull(text, nullptr, 10) : 0;
        return whole > c_warmUp ? std::size_t(whole - c_warmUp) : rest;
    }

    // The host's resident memory after a run of "send" messages of 32 KiB is
    // within 1.5 MB of its level after the first 1,000: a leak of 1 KB a
    // message (3 MB or more over the `rest` after them) fails. Through the
    // bridge, and with no desktop side, where every "send" is refused; the
    // soak runs the same for hours. The counts keep each case near a minute
    // on a busy machine, where a message through the bridge takes about
    // 13 ms and a refused one about 6 ms.
    //
    // Each level is the least of three samples, each after a burst of 10
    // that crossed whole, and the host gives its heap's free memory back
    // before each: a sample could otherwise catch a few MB freed and not yet
    // given back, at either end (up to 4 MB seen on a busy machine, 2 MB
    // even as the least of three), while what leaks stays in every sample.
    //
    // Under ThreadSanitizer, the host's resident memory also holds the
    // sanitizer's shadow and metadata of every block the allocator hands out
    // (some 17 MB over these messages): a bound of its own. And there the
    // desktop's application reads about ten messages a second: a run sent
    // back to back fills the desktop side's receive hold, which stops reading
    // the channel for longer than a ping's answer may take, and the session
    // restarts. So the messages go in bursts of 100, each waited for.
    void MemoryStaysFlat(bool desktop, std::size_t rest)
    {
        rest = MessagesAfterWarmUp(rest);
        constexpr std::size_t c_size = 32 * 1024;
#if defined(__SANITIZE_THREAD__)
        constexpr long long c_boundKb = 32 * 1024;
        constexpr std::size_t c_burst = 100;
#else
        constexpr long long c_boundKb = 1536;
        constexpr std::size_t c_burst = std::numeric_limits<std::size_t>::max();
#endif
        LoadTest::RoadOptions options;
        options.desktop = desktop;
        HostReusesFreedMemory(options);
        Road road(options);
        ASSERT_TRUE(road.Up());
        std::size_t errors = 0;
        App& local = road.Local();
        // Without a desktop side the local application is its own receiver:
        // nothing arrives, every message is answered.
        App& receiver = desktop ? road.Remote() : local;
        std::size_t sent = 0;  // messages sent so far, their errors in `errors`
        const auto send = [&](std::size_t count) {
            for (const std::size_t end = sent + count; sent < end;)
            {
                const std::size_t n = std::min(c_burst, end - sent);
                std::size_t failed = 0;
                ASSERT_TRUE(LoadTest::Crossed(local, receiver, local.Burst(n, c_size), n, &failed));
                errors += failed;
                sent += n;
            }
        };
        const auto restingKb = [&] {
            long long least = std::numeric_limits<long long>::max();
            for (int i = 0; i < 3 && !testing::Test::HasFatalFailure(); ++i)
            {
                send(10);
                least = std::min(least, road.HostRssKb());
            }
            return least;
        };
        long long warm = 0;
        long long after = 0;
        ASSERT_NO_FATAL_FAILURE(send(c_warmUp));
        ASSERT_NO_FATAL_FAILURE(warm = restingKb());
        ASSERT_NO_FATAL_FAILURE(send(rest));
        ASSERT_NO_FATAL_FAILURE(after = restingKb());
        EXPECT_EQ(errors, desktop ? 0u : sent) << "the host's lines up to the first session close:\n"
                                               << road.HostLinesToClose(0, 60);
        EXPECT_LE(after - warm, c_boundKb) << "after the first " << c_warmUp << ": " << warm << " kB, after "
                                           << c_warmUp + rest << ": " << after << " kB";
        testing::Test::RecordProperty("rss_after_warm_up_kB", int(warm));
        testing::Test::RecordProperty("rss_at_end_kB", int(after));
        testing::Test::RecordProperty("rss_growth_kB", int(after - warm));
    }

    TEST(BridgeUnderLoad, TheHostsMemoryStaysFlatThroughTheBridge)
    {
        MemoryStaysFlat(true, 3000);
    }

    TEST(BridgeUnderLoad, TheHostsMemoryStaysFlatWhenEverySendIsRefused)
    {
        MemoryStaysFlat(false, 6000);
    }
}
