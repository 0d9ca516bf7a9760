#pragma once
// TestSupport::SteppedWallClock: the wall-clock tick as the system clock
// gives it after being set back or forward, without touching the system
// clock. While it exists it is the process's tick source
// (Platform::SetTickSource): the real wall clock moved by every step taken so
// far. One at a time; made and destroyed on the test's thread; Step from any
// thread.

#include "Platform/PlatformTime.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport
{
    class SteppedWallClock
    {
    public:
        struct StepCase
        {
            std::string name;
            std::int64_t ms;
        };
        // The steps a wait must live through: back an hour, back twenty days
        // (more than the longest timer interval, fifteen days) and forward an
        // hour.
        static std::vector<StepCase> StepsToSurvive()
        {
            constexpr std::int64_t hourMs = 3600LL * 1000;
            return {{"one hour back", -hourMs}, {"twenty days back", -20 * 24 * hourMs}, {"one hour forward", hourMs}};
        }

        SteppedWallClock() : m_previous(Platform::SetTickSource(&Tick)) {}
        ~SteppedWallClock()
        {
            Platform::SetTickSource(m_previous);
            StepMs() = 0;
        }
        SteppedWallClock(const SteppedWallClock&) = delete;
        SteppedWallClock& operator=(const SteppedWallClock&) = delete;

        // Sets the clock forward (back, for a negative ms).
        void Step(std::int64_t ms) { StepMs() += ms; }

    private:
        static std::atomic<std::int64_t>& StepMs()
        {
            static std::atomic<std::int64_t> stepMs{0};
            return stepMs;
        }
        static Platform::dword Tick()
        {
            return Platform::WallClockTickCount() + static_cast<Platform::dword>(StepMs().load());
        }

        Platform::TickSource m_previous;
    };
}
