// The plug-in's client in its TCP mode ("OrvVdiCliTcpServer" in config.ini),
// end to end (LoadRoad.h over TCP): vc-host reads its commands from its
// standard input on a thread of its own while the client polls the same
// input for a key once a second, and messages still cross both ways; a
// burst from the local application to a desktop side that reads slowly is
// held back, crosses whole, and leaves the host's memory bounded. One
// process tree per scenario.

#include "LoadRoad.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace
{
    using LoadTest::Road;
    using namespace std::chrono_literals;

    LoadTest::RoadOptions TcpRoad()
    {
        LoadTest::RoadOptions options;
        options.tcp = true;
        options.desktopArgs = {};
        return options;
    }

    // A process's resident memory in kB, read from the system: vc-host's own
    // "rss" command would go through the standard input that the plug-in's
    // key poll reads too.
    long long RssKb(pid_t pid)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
        }
        return 0;
    }

    // Keeps the peak of a process's resident memory until destroyed.
    class PeakMemory
    {
    public:
        explicit PeakMemory(pid_t pid)
            : m_peak(RssKb(pid)), m_thread([this, pid] {
                  while (!m_stop)
                  {
                      m_peak = std::max(m_peak.load(), RssKb(pid));
                      std::this_thread::sleep_for(20ms);  // the sampling period
                  }
              })
        {
        }
        ~PeakMemory()
        {
            m_stop = true;
            m_thread.join();
        }
        long long Peak() const { return m_peak; }

    private:
        std::atomic<bool> m_stop{false};
        std::atomic<long long> m_peak;
        std::thread m_thread;
    };

    // A desktop side that reads slowly: stopped 200 ms, then running 20 ms,
    // until destroyed (it is left running).
    class SlowReader
    {
    public:
        explicit SlowReader(TestSupport::ChildProcess& process)
            : m_thread([this, &process] {
                  while (!m_stop)
                  {
                      process.Signal(SIGSTOP);
                      std::this_thread::sleep_for(200ms);
                      process.Signal(SIGCONT);
                      std::this_thread::sleep_for(20ms);
                  }
              })
        {
        }
        ~SlowReader()
        {
            m_stop = true;
            m_thread.join();
        }

    private:
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    // The key poll runs every second on the client's thread: messages keep
    // crossing over several of them.
    TEST(PluginTcpMode, MessagesCrossBothWaysWhileTheHostReadsItsInput)
    {
        Road road(TcpRoad());
        ASSERT_TRUE(road.Up());
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(LoadTest::CrossesWithin(road.Local(), road.Remote(), 10s));
            EXPECT_TRUE(LoadTest::CrossesWithin(road.Remote(), road.Local(), 10s));
        }
        const std::int64_t first = road.Remote().Burst(200, 8 * 1024);
        EXPECT_TRUE(LoadTest::Crossed(road.Remote(), road.Local(), first, 200));
    }

    // 1,000 texts of 64 KiB, uncompressed, towards a desktop side that reads
    // slowly: the TCP transport holds the plug-in back, which holds the
    // local application back; nothing is lost or refused, and the host
    // holds far less than the burst.
    TEST(PluginTcpMode, ABurstToADesktopSideThatReadsSlowlyCrossesWholeInBoundedMemory)
    {
#if defined(__SANITIZE_THREAD__)
        // Four bytes of shadow for every byte the host touches.
        constexpr long long c_boundKb = 5 * 24 * 1024;
#else
        constexpr long long c_boundKb = 24 * 1024;
#endif
        constexpr std::size_t c_count = 1000;
        LoadTest::RoadOptions options = TcpRoad();
        options.config = "OrvVdiVChZipSizeThreshold = -1\n";
        options.desktopConfig = options.config;
#if defined(__SANITIZE_ADDRESS__)
        // Freed memory is reused at once, so that the figure is the host's own.
        options.hostEnvironment.emplace_back(
            "ASAN_OPTIONS", "detect_leaks=1:handle_abort=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
        Road road(options);
        ASSERT_TRUE(road.Up());
        const long long before = RssKb(road.Host().Pid());
        long long peak = 0;
        std::size_t errors = 0;
        {
            PeakMemory memory(road.Host().Pid());
            {
                SlowReader slow(road.Desktop());
                const std::int64_t first = road.Local().Burst(c_count, 64 * 1024);
                EXPECT_TRUE(LoadTest::Crossed(road.Local(), road.Remote(), first, c_count, &errors, 60s));
            }
            peak = memory.Peak();
        }
        EXPECT_EQ(errors, 0u);
        testing::Test::RecordProperty("rss_growth_kB", int(peak - before));
        EXPECT_LE(peak - before, c_boundKb) << "before the burst: " << before << " kB, at most: " << peak << " kB";
        EXPECT_TRUE(LoadTest::CrossesWithin(road.Local(), road.Remote(), 10s));
        EXPECT_TRUE(LoadTest::CrossesWithin(road.Remote(), road.Local(), 10s));
    }
}
