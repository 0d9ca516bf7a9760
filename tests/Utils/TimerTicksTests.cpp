// Stopwatch timers on a settable tick: elapsed times across a wrap of the
// tick, one-shot and repeating intervals, and the sleep that polls the tick;
// the real stopwatch's spans while the system clock is set back or forward.

#include "Utils/TimerTicks.h"

#include "Support/SteppedWallClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
    // A timer whose clock the test sets; `step` advances it on every read.
    class ManualTimer : public Utils::TimerBase
    {
    public:
        Platform::dword GetTicks() const override
        {
            const Platform::dword now = ticks;
            ticks += step;
            return now;
        }

        mutable Platform::dword ticks = 0;
        Platform::dword step = 0;
    };
}

TEST(Stopwatch, ElapsedTimeSurvivesAWrapOfTheTick)
{
    ManualTimer timer;
    timer.ticks = 0xFFFFFFF0;
    timer.Reset();
    EXPECT_EQ(timer.StartVal(), 0xFFFFFFF0u);
    EXPECT_EQ(timer.Get(), 0u);
    timer.ticks = 0x10;
    EXPECT_EQ(timer.Get(), 0x20u);
}

TEST(Stopwatch, StoppedTimerNeverTimesOut)
{
    ManualTimer timer;
    timer.Set(0, true);
    timer.ticks = 0xFFFFFFFF;
    EXPECT_FALSE(timer.TimeOut());
    timer.Set(10, false);
    timer.Stop();
    timer.ticks += 1000;
    EXPECT_FALSE(timer.TimeOut());
}

TEST(Stopwatch, OneShotIntervalStopsAfterItsTimeOut)
{
    ManualTimer timer;
    timer.ticks = 100;
    timer.Set(10, false);
    timer.ticks = 109;
    EXPECT_FALSE(timer.TimeOut());
    timer.ticks = 110;
    EXPECT_TRUE(timer.TimeOut());
    timer.ticks = 500;
    EXPECT_FALSE(timer.TimeOut());
}

TEST(Stopwatch, RepeatingPeriodRestartsAtThePollThatSawItEnd)
{
    ManualTimer timer;
    timer.ticks = 100;
    timer.Set(10, true);
    // Polled 15 ms late: the next period counts from this poll.
    timer.ticks = 125;
    EXPECT_TRUE(timer.TimeOut());
    EXPECT_EQ(timer.StartVal(), 125u);
    timer.ticks = 134;
    EXPECT_FALSE(timer.TimeOut());
    timer.ticks = 135;
    EXPECT_TRUE(timer.TimeOut());
}

TEST(Stopwatch, BaseSleepPollsTheTickAndZeroReturnsAtOnce)
{
    ManualTimer timer;
    timer.step = 1;
    timer.Sleep(0);
    EXPECT_EQ(timer.ticks, 0u);
    timer.Sleep(50);
    EXPECT_GE(timer.ticks, 50u);
    timer.Wait(20);
    EXPECT_GE(timer.ticks, 70u);
}

TEST(Stopwatch, SystemTickStopwatchMeasuresARealSleep)
{
    Utils::TimerTicks timer;
    timer.Reset();
    timer.Sleep(20);
    EXPECT_GE(timer.Get(), 20u);
}

// A span measured across a step of the system clock is the time that really
// passed: neither the hour set back nor the hour set forward shows in it.
TEST(TimerTicksClockSteps, SpanIsTheTimeThatPassedWhateverTheStep)
{
    using SteadyClock = std::chrono::steady_clock;
    for (const TestSupport::SteppedWallClock::StepCase& step : TestSupport::SteppedWallClock::StepsToSurvive())
    {
        SCOPED_TRACE(step.name);
        TestSupport::SteppedWallClock clock;
        const SteadyClock::time_point started = SteadyClock::now();
        Utils::TimerTicks timer;
        timer.Reset();
        clock.Step(step.ms);
        timer.Sleep(20);
        const Platform::dword measured = timer.Get();
        const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        EXPECT_GE(measured, 20u);
        // A tick is a whole millisecond: the span may count one more.
        EXPECT_LE(measured, static_cast<Platform::dword>(passed.count()) + 1);
    }
}
