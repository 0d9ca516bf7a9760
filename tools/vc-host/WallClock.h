#pragma once
// The wall clock that the loaded plug-in reads. vc-host defines and exports
// gettimeofday, so the plug-in (which takes its millisecond tick and its log
// times from it) binds to this one instead of the C library's. By default it
// is the real clock; StartWallClockAt moves it, for this process only, so
// that it reads `ms` milliseconds since the epoch now and runs on at the real
// pace from there. Timed waits of the system (CLOCK_REALTIME deadlines,
// monotonic clocks) are not touched.
//
// Set once, on the main thread, before the plug-in is loaded; read from any
// thread.

#include <cstdint>

namespace VcHost
{
    void StartWallClockAt(std::int64_t ms);
}
