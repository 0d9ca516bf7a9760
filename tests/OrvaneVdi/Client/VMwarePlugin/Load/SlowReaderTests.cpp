// A local application that reads, but slowly, end to end (LoadRoad.h): the
// desktop's application streams texts of 1 KiB to 16 KiB as fast as the road
// takes them, uncompressed (the numbered texts would shrink to some hundred
// bytes), while the local application reads about 100 messages a second,
// with a small socket receive buffer, so that the plug-in's writes to it
// wait. The host's channel cannot be paused: the plug-in holds the host back
// at the application's pace, so every message arrives once and in order, no
// session is reset, and the host's memory stays within the plug-in's holds.

#include "LoadRoad.h"

#include <algorithm>

namespace
{
    using LoadTest::App;
    using LoadTest::Road;
    using namespace std::chrono_literals;

    constexpr std::size_t c_totalBytes = 100'000'000;
    constexpr std::size_t c_burst = 50;
    // Mostly large texts, so that 100 MB take as few messages (and seconds)
    // as the application's pace allows.
    constexpr std::size_t c_sizes[] = {1024, 16384, 16384, 16384, 4096, 16384, 16384, 16384};
    constexpr int c_readPaceMs = 10;

    // What the plug-in holds of the desktop's data towards a slow reader:
    // the driver's wait mark (6 MiB and its bookkeeping), the session
    // transport's hold (4 MiB), the WebSocket leg's texts (8 MiB) and the
    // copies between them, with room; far below the driver's bound (48 MiB),
    // which a plug-in that held the stream up to it would pass.
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps four bytes of shadow for every byte the host touches.
    constexpr long long c_holdsKb = 5 * 32 * 1024;
#else
    constexpr long long c_holdsKb = 32 * 1024;
#endif

    // The id of a line "got <id>", or -1.
    std::int64_t GotId(const std::string& line)
    {
        if (line.rfind("got ", 0) != 0) return -1;
        return std::stoll(line.substr(4));
    }

    TEST(SlowReader, AnApplicationThatReadsSlowlyHoldsTheDesktopBackAndLosesNothing)
    {
        LoadTest::RoadOptions options;
        options.desktopConfig = "OrvVdiVChZipSizeThreshold = -1\n";
        LoadTest::HostReusesFreedMemory(options);
        Road road(options);
        ASSERT_TRUE(road.Up());
        App& local = road.Local();
        App& remote = road.Remote();
        const std::string pace = "read_pace " + std::to_string(c_readPaceMs);
        ASSERT_TRUE(local.Step(pace));
        ASSERT_TRUE(local.Process().WaitForLine("sent " + pace));
        const long long before = road.HostRssKb();
        long long peak = before;
        const std::size_t closed = road.SessionsClosed();

        std::vector<std::int64_t> lastOfBurst;
        std::int64_t first = -1;
        std::size_t count = 0;
        for (std::size_t bytes = 0, i = 0; bytes < c_totalBytes; ++i)
        {
            const std::size_t size = c_sizes[i % std::size(c_sizes)];
            const std::int64_t id = remote.Burst(c_burst, size);
            if (first < 0) first = id;
            lastOfBurst.push_back(id + std::int64_t(c_burst) - 1);
            count += c_burst;
            bytes += c_burst * size;
        }
        // Burst by burst, while the stream crosses: the host's memory.
        for (const std::int64_t last : lastOfBurst)
        {
            const auto reached = [last](const std::string& l) { return GotId(l) >= last; };
            if (!local.Process().WaitForLine(reached, "message " + std::to_string(last), 30s)) break;
            peak = std::max(peak, road.HostRssKb());
        }

        std::size_t errors = 0;
        EXPECT_TRUE(LoadTest::Crossed(remote, local, first, count, &errors, 30s));
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(road.SessionsClosed(), closed) << "a session ended under the stream; the host's lines up to it:\n"
                                                 << road.HostLinesToClose(closed, 60);
        EXPECT_EQ(road.Host().CountLines(TestSupport::Contains("Received data beyond the bound")), 0u);
        EXPECT_EQ(road.Host().CountLines(TestSupport::Contains("has read nothing")), 0u);
        EXPECT_LE(peak - before, c_holdsKb) << "before the stream: " << before << " kB, at most: " << peak << " kB";
        testing::Test::RecordProperty("messages", int(count));
        testing::Test::RecordProperty("rss_growth_kB", int(peak - before));
    }
}
