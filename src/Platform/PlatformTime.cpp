/*
 * Derives the millisecond and microsecond ticks from one gettimeofday reading, blocks threads
 * through select, and shifts deadlines by a signed number of milliseconds. The atomic tick source
 * is the one piece of shared state: GetSystemTickCount consults it, while WallClockTickCount goes
 * past it, so an installed source can call the latter without recursing.
 */
#include "Platform/PlatformTime.h"

#include "ESS/ErrorsSubsystem.h"

#include <atomic>
#include <sys/select.h>
#include <sys/time.h>

namespace
{
    std::atomic<Platform::TickSource> g_tickSource{nullptr};

    std::uint64_t WallClockMicroseconds()
    {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return std::uint64_t(tv.tv_sec) * 1000000u + std::uint64_t(tv.tv_usec);
    }

    int SelectSleep(long seconds, long microseconds)
    {
        timeval tv{};
        tv.tv_sec = seconds;
        tv.tv_usec = microseconds;
        return select(0, nullptr, nullptr, nullptr, &tv);
    }
}

namespace Platform
{
    dword WallClockTickCount()
    {
        return dword(WallClockMicroseconds() / 1000u);
    }

    dword GetSystemTickCount()
    {
        // Loaded once, so that a concurrent SetTickSource(nullptr) cannot make the pointer null
        // between the test and the call.
        const TickSource source = g_tickSource.load(std::memory_order_acquire);
        return source ? source() : WallClockTickCount();
    }

    TickSource SetTickSource(TickSource source)
    {
        return g_tickSource.exchange(source, std::memory_order_acq_rel);
    }

    std::int64_t GetSystemMicrosecTickCount()
    {
        return std::int64_t(WallClockMicroseconds());
    }

    time_t TmToUtc(tm* timeptr)
    {
        ESS_ASSERT_AT(timeptr, "time_t Platform::TmToUtc(tm *)", 62);
        return timegm(timeptr);
    }

    // Seconds and microseconds are split before the conversion, so no
    // millisecond count can overflow the microsecond field.
    int ThreadSleep(unsigned ms)
    {
        return SelectSleep(long(ms / 1000u), long(ms % 1000u) * 1000);
    }

    int ThreadWaitUS(int us)
    {
        return SelectSleep(us / 1000000, us % 1000000);
    }

    int ThreadMinimalSleep()
    {
        return ThreadWaitUS(1000);
    }

    timespec AddMilliseconds(const timespec& from, long long ms)
    {
        timespec result = from;
        result.tv_sec += time_t(ms / 1000);
        // The remainder keeps the sign of ms, so the sum can leave the range at either end; one
        // carry or borrow is enough while from is normalised. From 5 s 200000000 ns, -1500 ms
        // gives 4 s -300000000 ns, then 3 s 700000000 ns.
        result.tv_nsec += long(ms % 1000) * 1000000L;
        if (result.tv_nsec >= 1000000000L)
        {
            result.tv_sec += 1;
            result.tv_nsec -= 1000000000L;
        }
        else if (result.tv_nsec < 0)
        {
            result.tv_sec -= 1;
            result.tv_nsec += 1000000000L;
        }
        return result;
    }
}
