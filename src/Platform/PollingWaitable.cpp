/*
 * Waits for an event by testing it at intervals measured on the steady clock, so a change of the
 * system time neither shortens nor prolongs a wait. The broken flag is tested ahead of the event
 * in each round and is not reset here, so a broken waitable reports false even if its event has
 * happened.
 */
#include "Platform/PollingWaitable.h"

#include "Platform/PlatformTime.h"

#include <algorithm>
#include <chrono>

namespace Platform
{
    dword PollingWaitable::PollPeriodMs(const Interval& interval)
    {
        const dword ms = interval.Ms();
        // Catches the infinite interval too, whose value is all ones. The period drops at this
        // limit: 3000 ms polls every 1000 ms, 3001 ms every 300 ms.
        if (ms > 3000) return 300;
        if (ms < 51) return 10;
        return ms / 3;
    }

    bool PollingWaitable::Wait(const Interval& interval)
    {
        const dword period = PollPeriodMs(interval);
        const auto start = std::chrono::steady_clock::now();
        while (!m_broken)
        {
            if (EventHappened()) return true;
            if (interval.IsInfinite())
            {
                ThreadSleep(period);
                continue;
            }
            // A sleep never passes the end of the interval, so a wait of 0 ms
            // tests the event once and never sleeps.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
            // Signed and wider than dword, so an overrun gives a negative rest instead of wrapping
            // to a huge one.
            const long long left = static_cast<long long>(interval.Ms()) - elapsed;
            if (left <= 0) return false;
            ThreadSleep(dword(std::min<long long>(left, period)));
        }
        return false;
    }
}
