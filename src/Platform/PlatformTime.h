#pragma once
// Wall-clock ticks, thread sleeps and wait deadlines of the platform layer.
//
// GetSystemTickCount is the wall clock's millisecond tick: milliseconds
// since the Unix epoch cut to 32 bits, so it jumps with the system clock and
// wraps about every 49.7 days; users compare ticks modulo 2^32. Timers,
// time-outs and measured intervals run on the monotonic tick instead
// (Platform/MonotonicTick.h), which no step of the clock moves. A process-wide tick source can replace the wall clock so that
// tests can step or wrap the tick without touching the system clock.
//
// Free functions without shared state except the tick source; any thread.

#include "Platform/PlatformTypes.h"

#include <cstdint>
#include <ctime>

namespace Platform
{
    // Wall-clock milliseconds since the epoch, low 32 bits (or the installed
    // tick source's value).
    dword GetSystemTickCount();

    // Wall-clock microseconds since the epoch.
    std::int64_t GetSystemMicrosecTickCount();

    // The broken-down time read as UTC; a null pointer is fatal.
    time_t TmToUtc(tm* t);

    // Block the calling thread; only a signal ends the wait early. Each returns
    // what select() returns.
    int ThreadSleep(unsigned ms);
    int ThreadWaitUS(int us);
    int ThreadMinimalSleep();

    // The time ms milliseconds after from (before it, for a negative ms),
    // nanoseconds kept within one second: the deadline of a timed wait.
    timespec AddMilliseconds(const timespec& from, long long ms);

    // The tick source seam. A source replaces the wall clock for every later
    // GetSystemTickCount in the process; null restores the wall clock. Returns
    // the source that was installed before.
    typedef dword (*TickSource)();
    TickSource SetTickSource(TickSource source);

    // The wall-clock tick, whatever source is installed (for sources that
    // offset the real clock).
    dword WallClockTickCount();
}
