#pragma once
// The monotonic millisecond tick: what timers and time-outs measure their
// spans on. Unlike the wall-clock tick (GetSystemTickCount), which tells the
// time of day and jumps when the system clock is set, no setting of the
// system clock moves it. It is cut to 32 bits like the wall-clock tick and
// wraps about every 49.7 days; users compare ticks modulo 2^32.
//
// A process-wide source can replace the monotonic clock, so that tests can
// stop, move or wrap the tick. Free functions; any thread.

#include "Platform/PlatformTime.h"

namespace Platform
{
    // Milliseconds of the monotonic clock (from some moment before the
    // process started), low 32 bits; or the installed source's value.
    dword GetMonotonicTickCount();

    // A source replaces the monotonic clock for every later
    // GetMonotonicTickCount in the process; null restores the clock. Returns
    // the source that was installed before.
    TickSource SetMonotonicTickSource(TickSource source);
}
