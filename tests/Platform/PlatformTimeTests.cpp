// Ticks, the tick source seam, UTC conversion and sleeps. Timing checks use
// only lower bounds (a loaded machine may always be slower).

#include "Platform/MonotonicTick.h"
#include "Platform/PlatformTime.h"
#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace
{
    std::uint64_t UnixMilliseconds()
    {
        using namespace std::chrono;
        return std::uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    std::int64_t SteadyMilliseconds()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    // A fake clock the test moves by hand.
    std::atomic<Platform::dword> g_fakeTick{0};
    Platform::dword FakeTick() { return g_fakeTick.load(); }

    // Installs a tick source for one test and restores the one before.
    class TickSourceScope
    {
    public:
        explicit TickSourceScope(Platform::TickSource source) : m_previous(Platform::SetTickSource(source)) {}
        ~TickSourceScope() { Platform::SetTickSource(m_previous); }

    private:
        Platform::TickSource m_previous;
    };

    void OnAlarm(int) {}

    // In a child process: a sleep far longer than the test must be accepted
    // and end only through a signal (EINTR), not fail at once on a bad
    // interval (EINVAL).
    int LongSleepEndsOnlyBySignal(int (*sleep)())
    {
        struct sigaction action = {};
        action.sa_handler = OnAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);

        itimerval timer = {};
        timer.it_value.tv_usec = 50000;
        setitimer(ITIMER_REAL, &timer, nullptr);

        const int result = sleep();
        const int error = errno;
        if (result != -1 || error != EINTR)
        {
            std::fprintf(stderr, "result %d errno %d\n", result, error);
            return 1;
        }
        return 0;
    }
}

TEST(Time, TickIsWallClockMillisecondsModulo32Bits)
{
    const Platform::dword before = Platform::dword(UnixMilliseconds());
    const Platform::dword tick = Platform::GetSystemTickCount();
    const Platform::dword after = Platform::dword(UnixMilliseconds());
    // Differences modulo 2^32, as every user of the tick computes them.
    EXPECT_LE(Platform::dword(tick - before), Platform::dword(after - before));

    const std::int64_t micro = Platform::GetSystemMicrosecTickCount();
    EXPECT_GE(std::uint64_t(micro / 1000), std::uint64_t(UnixMilliseconds()) - 1000);
    EXPECT_LE(std::uint64_t(micro / 1000), std::uint64_t(UnixMilliseconds()));
}

TEST(Time, TickSourceReplacesWallClockUntilRestored)
{
    {
        TickSourceScope scope(FakeTick);
        for (const Platform::dword value : {0u, 4294967295u, 5000u})
        {
            g_fakeTick = value;
            EXPECT_EQ(Platform::GetSystemTickCount(), value);
        }
        // The wall clock stays reachable for sources that offset it.
        EXPECT_LE(Platform::dword(Platform::WallClockTickCount() - Platform::dword(UnixMilliseconds())), 1000u);
    }
    const Platform::dword before = Platform::dword(UnixMilliseconds());
    EXPECT_LE(Platform::dword(Platform::GetSystemTickCount() - before), 1000u);
}

// The monotonic tick follows the steady clock, and a source replacing the
// wall clock does not move it; its own source replaces it until restored.
TEST(Time, MonotonicTickIgnoresTheWallClockAndHasItsOwnSource)
{
    {
        TickSourceScope wall(FakeTick);
        g_fakeTick = 5000;
        const Platform::dword before = Platform::dword(SteadyMilliseconds());
        const Platform::dword tick = Platform::GetMonotonicTickCount();
        const Platform::dword after = Platform::dword(SteadyMilliseconds());
        EXPECT_LE(Platform::dword(tick - before), Platform::dword(after - before));
    }
    const Platform::TickSource previous = Platform::SetMonotonicTickSource(FakeTick);
    for (const Platform::dword value : {0u, 4294967295u, 7000u})
    {
        g_fakeTick = value;
        EXPECT_EQ(Platform::GetMonotonicTickCount(), value);
    }
    EXPECT_EQ(Platform::SetMonotonicTickSource(previous), &FakeTick);
    EXPECT_LE(Platform::dword(Platform::GetMonotonicTickCount() - Platform::dword(SteadyMilliseconds())), 1000u);
}

TEST(Time, TmToUtcReadsBrokenDownTimeAsUtc)
{
    struct Case
    {
        int year, month, day, hour, minute, second;
        time_t expected;
    };
    const std::vector<Case> cases = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2000, 2, 29, 12, 30, 15, 951827415},
        {2038, 1, 19, 3, 14, 8, 2147483648},
    };
    for (const Case& c : cases)
    {
        tm t = {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        t.tm_isdst = 1;     // ignored: the time is UTC
        EXPECT_EQ(Platform::TmToUtc(&t), c.expected) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(Time, AddMillisecondsKeepsNanosecondsWithinOneSecond)
{
    struct Case
    {
        timespec from;
        long long ms;
        timespec expected;
    };
    const std::vector<Case> cases = {
        {{10, 0}, 0, {10, 0}},
        {{10, 100000000}, 2500, {12, 600000000}},
        {{10, 900000000}, 150, {11, 50000000}},        // carries into the seconds
        {{10, 100000000}, -150, {9, 950000000}},       // borrows from the seconds
        {{10, 0}, 4294967295LL, {4294977, 295000000}}, // the largest unsigned wait
    };
    for (const Case& c : cases)
    {
        const timespec got = Platform::AddMilliseconds(c.from, c.ms);
        EXPECT_EQ(got.tv_sec, c.expected.tv_sec) << c.ms;
        EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec) << c.ms;
    }
}

TEST(Time, TmToUtcOfNullIsFatal)
{
    TestSupport::ExpectDeath([] { Platform::TmToUtc(nullptr); }, SIGTERM,
                             TestSupport::ContainsInOrder({"timeptr"}));
}

TEST(Time, SleepsLastAtLeastTheirInterval)
{
    EXPECT_EQ(Platform::ThreadSleep(0), 0);

    struct Case
    {
        const char* label;
        int (*sleep)();
        std::int64_t minimumMs;
    };
    const std::vector<Case> cases = {
        {"ThreadSleep(1500)", [] { return Platform::ThreadSleep(1500); }, 1500},
        {"ThreadWaitUS(20000)", [] { return Platform::ThreadWaitUS(20000); }, 20},
        {"ThreadWaitUS(1200000)", [] { return Platform::ThreadWaitUS(1200000); }, 1200},
        {"ThreadMinimalSleep", [] { return Platform::ThreadMinimalSleep(); }, 1},
    };
    for (const Case& c : cases)
    {
        const std::int64_t start = SteadyMilliseconds();
        EXPECT_EQ(c.sleep(), 0) << c.label;
        EXPECT_GE(SteadyMilliseconds() - start, c.minimumMs) << c.label;
    }
}

// Intervals whose microsecond count exceeds 32 bits still sleep.
TEST(Time, LongSleepsAreValidIntervals)
{
    EXPECT_EXIT(_exit(LongSleepEndsOnlyBySignal([] { return Platform::ThreadSleep(3000000); })),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(LongSleepEndsOnlyBySignal([] { return Platform::ThreadSleep(4294967295u); })),
                testing::ExitedWithCode(0), "");
}
