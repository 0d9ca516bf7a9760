#include "WallClock.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace
{
    // Microseconds added to the real clock.
    std::atomic<std::int64_t> g_offsetUs{0};

    std::int64_t RealMicroseconds()
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }
}

namespace VcHost
{
    void StartWallClockAt(std::int64_t ms)
    {
        g_offsetUs.store(ms * 1000 - RealMicroseconds());
    }
}

// Takes the place of the C library's function for the whole process (the
// executable's exported definition comes first in the symbol search).
extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval* __restrict tv, void* __restrict) noexcept
{
    const std::int64_t us = RealMicroseconds() + g_offsetUs.load();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    return 0;
}
