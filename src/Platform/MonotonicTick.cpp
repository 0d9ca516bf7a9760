/*
 * Serves a millisecond tick from an atomically swapped source function, or from CLOCK_MONOTONIC
 * while none is installed.
 */
#include "Platform/MonotonicTick.h"

#include <atomic>
#include <cstdint>
#include <time.h>

namespace
{
    std::atomic<Platform::TickSource> g_monotonicSource{nullptr};
}

namespace Platform
{
    dword GetMonotonicTickCount()
    {
        // Loaded once, so the null test and the call use the same pointer.
        const TickSource source = g_monotonicSource.load(std::memory_order_acquire);
        if (source)
        {
            return source();
        }
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Summed in 64 bits, then cut: 4294967 s and 296 ms make 2^32, which gives 0.
        return dword(std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u);
    }

    TickSource SetMonotonicTickSource(TickSource source)
    {
        return g_monotonicSource.exchange(source, std::memory_order_acq_rel);
    }
}
