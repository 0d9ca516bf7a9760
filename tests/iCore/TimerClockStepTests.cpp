// Spans measured by the framework while the system clock is set back or
// forward: a restartable timer and the test-object runner's time limits end
// once their span has passed, neither earlier nor later by the step.

#include "iCoreTestKit.h"

#include "Platform/PlatformTime.h"
#include "Support/SteppedWallClock.h"
#include "iCore/MsgTimerEx.h"
#include "iCore/ThreadRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace iCoreTest;
using TestSupport::SteppedWallClock;

namespace
{
    using SteadyClock = std::chrono::steady_clock;
    using std::chrono::milliseconds;

    // Longer than the timer thread's longest sleep (one second), so that it
    // takes a pass while the wait runs after the step.
    constexpr int c_stepSpanMs = 2000;
    // A tick is a whole millisecond: a span counted in ticks may end up to
    // one millisecond before the same span on a finer clock.
    constexpr milliseconds c_tickGrain{1};

    // A test object that sets the clock while its runner waits: once in its
    // constructor, which takes a while (the runner waits for the
    // construction), and once more a moment after it (the runner waits for
    // completion, which never comes).
    struct StepParams
    {
        SteppedWallClock* clock;
        std::int64_t stepMs;
    };

    class ClockStepper : public iCore::MsgObject
    {
    public:
        ClockStepper(iCore::IThreadRunner& runner, StepParams& params)
            : iCore::MsgObject(runner.getThread()), m_timer(runner.getThread())
        {
            params.clock->Step(params.stepMs);
            Platform::ThreadSleep(200);
            m_timer.Start([&params] { params.clock->Step(params.stepMs); }, 300, false);
        }

    private:
        iCore::MsgTimerEx m_timer;
    };

    class StepRunnerEvents : public iCore::IThreadRunnerEvents
    {
    public:
        void OnCreateObjectFail(iCore::IThreadRunner&) override { journal.Add("create failed"); }
        void OnTimeout(iCore::IThreadRunner&) override { journal.Add("timeout"); }
        void OnThreadUnexpectedStop(iCore::IThreadRunner&) override { journal.Add("stopped"); }
        void OnThreadException(iCore::IThreadRunner&, const std::exception* e, bool*) override
        {
            journal.Add(std::string("thread exception ") + e->what());
        }
        void OnThreadPoolException(iCore::IThreadRunner&, const std::exception* e, bool*) override
        {
            journal.Add(std::string("pool exception ") + e->what());
        }

        Journal journal;
    };
}

TEST(TimerClockSteps, RestartableTimerFiresOnceItsSpanHasPassed)
{
    for (const SteppedWallClock::StepCase& step : SteppedWallClock::StepsToSurvive())
    {
        SCOPED_TRACE(step.name);
        SteppedWallClock clock;
        auto thread = MakeThread("Stepped");
        Journal journal;
        std::unique_ptr<iCore::MsgTimerEx> timer;
        SteadyClock::time_point fired;
        const SteadyClock::time_point started = SteadyClock::now();
        RunOn(*thread, [&] {
            timer = std::make_unique<iCore::MsgTimerEx>(*thread);
            timer->Start(
                [&] {
                    fired = SteadyClock::now();
                    journal.Add("fired");
                },
                c_stepSpanMs, false);
        });
        clock.Step(step.ms);
        // A wait stretched by the step would not end within the bound.
        EXPECT_TRUE(journal.WaitForSize(1));
        RunOn(*thread, [&] { timer.reset(); });
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("fired"));
        if (journal.Size() == 1)
        {
            EXPECT_GE(fired - started + c_tickGrain, milliseconds(c_stepSpanMs));
        }
    }
}

TEST(TimerClockSteps, RunnerTimesOutOnceItsSpanHasPassed)
{
    for (const SteppedWallClock::StepCase& step : SteppedWallClock::StepsToSurvive())
    {
        SCOPED_TRACE(step.name);
        SteppedWallClock clock;
        StepParams params{&clock, step.ms};
        StepRunnerEvents events;
        iCore::ThreadRunner runner;
        runner.m_createTimeoutMs = 60000;
        runner.m_timeoutMs = c_stepSpanMs;
        const SteadyClock::time_point started = SteadyClock::now();
        EXPECT_FALSE(runner.Run<ClockStepper>("Stepper", params, &events));
        const auto waited = SteadyClock::now() - started;
        EXPECT_THAT(events.journal.Entries(), testing::ElementsAre("timeout"));
        EXPECT_GE(waited + c_tickGrain, milliseconds(c_stepSpanMs));
    }
}
