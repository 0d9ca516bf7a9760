#pragma once
// OrvaneVdi::Common::BridgeClock: the one clock of the bridge's delays and
// hold limits. It is monotonic, so a step of the wall clock neither releases
// a waiting message early nor holds it back. Free functions, any thread.

#include <chrono>

namespace OrvaneVdi::Common::BridgeClock
{
    using Clock = std::chrono::steady_clock;

    // Whole milliseconds from start until now.
    inline long long MsSince(Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
}
