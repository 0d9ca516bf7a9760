#include "Platform/PollingWaitable.h"

#include "Platform/PlatformTime.h"

#include <chrono>

namespace Platform
{
    dword PollingWaitable::PollPeriodMs(const Interval& interval)
    {
        const dword ms = interval.Ms();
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
            // The event is tested before the time-out, so even a wait of 0 ms
            // tests it twice.
            if (EventHappened()) return true;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
            if (!interval.IsInfinite() && elapsed > static_cast<long long>(interval.Ms())) return false;
            ThreadSleep(period);
        }
        return false;
    }
}
