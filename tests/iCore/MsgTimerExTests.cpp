// The restartable timer: a stop or a restart drops events already queued for
// the earlier start, a one-shot start ends itself, a function may stop or
// restart its own timer, and destruction ends every start.

#include "iCoreTestKit.h"

#include "iCore/MsgTimerEx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    // A timer on its own message thread, made and destroyed there.
    class TimerExFixture : public testing::Test
    {
    protected:
        TimerExFixture() : thread(MakeThread("TimerEx"))
        {
            RunOn(*thread, [&] { timer = std::make_unique<iCore::MsgTimerEx>(*thread); });
        }

        // This body runs before the members are destroyed, so the thread is still there to run the
        // reset. If a test has already reset the timer, the second reset finds a null pointer and
        // does nothing.
        ~TimerExFixture() override
        {
            RunOn(*thread, [&] { timer.reset(); });
        }

        // A function that records `name` on the timer's thread.
        boost::function<void()> Record(const std::string& name)
        {
            // A call on the wrong thread is recorded under a different text, so a test that
            // compares entries fails without a check of its own. The name is captured by copy
            // because the function runs after the caller's string is gone.
            return [this, name] { journal.Add(thread->InCurrentThreadContext() ? name : name + " off its thread"); };
        }

        std::unique_ptr<iCore::MsgThread> thread;
        std::unique_ptr<iCore::MsgTimerEx> timer;
        Journal journal;
    };
}

TEST_F(TimerExFixture, RestartDropsTheEventAlreadyQueuedForTheOldStart)
{
    RunOn(*thread, [&] {
        // The whole lambda is one message on the timer's thread, so the old event can be queued
        // but cannot run before the second start is made.
        timer->Start(Record("old"), 1, false);
        // The old start's event is in the queue when the new start is made.
        WaitForQueued(*thread, 1);
        timer->Start(Record("new"), 1, false);
    });
    ASSERT_TRUE(journal.WaitForSize(1));
    // Either event would satisfy the wait for one entry. The extra time lets a second one show up
    // before the entries are compared.
    PassTimeOn(*thread, 50);
    EXPECT_THAT(journal.Entries(), ElementsAre("new"));
}

TEST_F(TimerExFixture, StopDropsTheEventAlreadyQueued)
{
    RunOn(*thread, [&] {
        timer->Start(Record("stopped"), 1, true);
        WaitForQueued(*thread, 1);
        timer->Stop();
    });
    PassTimeOn(*thread, 50);
    EXPECT_TRUE(journal.Entries().empty());
}

TEST_F(TimerExFixture, ManyRestartsDeliverOnlyTheLast)
{
    RunOn(*thread, [&] {
        for (int i = 0; i < 100; ++i)
        {
            // Intervals cycle through 1, 2 and 3, and even starts repeat: i = 0 gives 1 repeating,
            // i = 1 gives 2 one-shot, i = 2 gives 3 repeating.
            timer->Start(Record("start " + std::to_string(i)), 1 + i % 3, i % 2 == 0);
            // At i = 0, 10, up to 90 the loop holds until an event is queued, so the starts that
            // follow have a stale event to drop.
            if (i % 10 == 0)
            {
                WaitForQueued(*thread, 1);
            }
        }
        timer->Start(Record("last"), 1, false);
    });
    ASSERT_TRUE(journal.WaitForSize(1));
    PassTimeOn(*thread, 50);
    EXPECT_THAT(journal.Entries(), ElementsAre("last"));
}

TEST_F(TimerExFixture, OneShotRunsOnceOnItsThreadAndEndsItself)
{
    RunOn(*thread, [&] { timer->Start(Record("once"), 10, false); });
    ASSERT_TRUE(journal.WaitForSize(1));
    PassTimeOn(*thread, 60);
    // Stopping a start that has already ended itself must do no harm.
    RunOn(*thread, [&] { timer->Stop(); });
    EXPECT_THAT(journal.Entries(), ElementsAre("once"));
}

TEST_F(TimerExFixture, RepeatingFunctionThatStopsItsTimerRunsNoMore)
{
    int calls = 0;
    RunOn(*thread, [&] {
        timer->Start(
            [&] {
                journal.Add("tick");
                // The third call stops the timer from inside the function it is running. The later
                // wait of 60 spans many intervals of 5, so a fourth tick would be seen.
                if (++calls == 3)
                {
                    timer->Stop();
                }
            },
            5, true);
    });
    ASSERT_TRUE(journal.WaitForSize(3));
    PassTimeOn(*thread, 60);
    EXPECT_EQ(journal.Size(), 3u);
}

TEST_F(TimerExFixture, FunctionThatRestartsItsTimerStartsTheNewOne)
{
    RunOn(*thread, [&] {
        timer->Start(
            [&] {
                journal.Add("first");
                // The outer start repeats, so if this restart did not replace it, more "first"
                // entries would follow.
                timer->Start(Record("second"), 5, false);
            },
            5, true);
    });
    ASSERT_TRUE(journal.WaitForSize(2));
    PassTimeOn(*thread, 60);
    EXPECT_THAT(journal.Entries(), ElementsAre("first", "second"));
}

TEST_F(TimerExFixture, DestroyingTheTimerEndsARunningStart)
{
    RunOn(*thread, [&] { timer->Start(Record("tick"), 2, true); });
    ASSERT_TRUE(journal.WaitForSize(2));
    std::size_t atDestruction = 0;
    RunOn(*thread, [&] {
        // Queue an event of the start, then destroy the timer under it.
        WaitForQueued(*thread, 1);
        // The number of ticks so far varies from run to run, so it is read here, on the thread
        // that runs them, where none can slip in before the reset.
        atDestruction = journal.Size();
        timer.reset();
    });
    PassTimeOn(*thread, 50);
    EXPECT_EQ(journal.Size(), atDestruction);
}

TEST_F(TimerExFixture, BadIntervalThrowsAfterStoppingThePreviousStart)
{
    RunOn(*thread, [&] {
        timer->Start(Record("previous"), 1, true);
        WaitForQueued(*thread, 1);
        // The values lie just outside the accepted range of 1 to 1296000000 milliseconds, which is
        // 15 days. Unlike MsgTimerT, where a refused start leaves the running one alone, the empty
        // journal below requires the previous start to be gone.
        for (const int interval : {0, -1, 1296000001})
        {
            EXPECT_THROW(timer->Start(Record("bad"), interval, false), ESS::Exception) << interval;
        }
    });
    PassTimeOn(*thread, 50);
    EXPECT_TRUE(journal.Entries().empty());
}

TEST(MsgTimerExDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"start off the timer's thread",
         [] {
             auto thread = MakeThread("OffThread");
             std::unique_ptr<iCore::MsgTimerEx> timer;
             RunOn(*thread, [&] { timer = std::make_unique<iCore::MsgTimerEx>(*thread); });
             timer->Start([] {}, 10, false);
         },
         SIGTERM, FatalWith("getMsgThread().InCurrentThreadContext()")},
        {"start with an empty function",
         [] {
             auto thread = MakeThread("EmptyFn");
             RunOn(*thread, [&] {
                 iCore::MsgTimerEx timer(*thread);
                 // The thread and the interval are both valid here, so only the empty function can
                 // be what ends the process.
                 timer.Start(boost::function<void()>(), 10, false);
             });
         },
         SIGTERM, FatalWith("fn")},
    });
}
