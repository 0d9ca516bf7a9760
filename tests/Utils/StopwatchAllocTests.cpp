// Stopwatch timers on a settable tick (elapsed times across a wrap, one-shot
// and repeating intervals) and the per-thread allocator slot with its scopes.

#include "Utils/ThreadAlloc.h"
#include "Utils/TimerTicks.h"

#include "Support/DeathTest.h"

#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace
{
    // A timer whose clock the test sets; `step` advances it on every read.
    class ManualTimer : public Utils::TimerBase
    {
    public:
        // Returns the tick from before the step, so the first read after setting ticks sees
        // exactly the value set.
        Platform::dword GetTicks() const override
        {
            const Platform::dword now = ticks;
            ticks += step;
            return now;
        }

        // Mutable because GetTicks() is const and yet advances the clock.
        mutable Platform::dword ticks = 0;
        // With 0 the clock stands still between assignments, which lets the tests check a time-out
        // to the exact tick.
        Platform::dword step = 0;
    };

    // The tests compare only which allocator is current, so this one hands out no memory.
    class NullAlloc : public Utils::IRawAlloc
    {
    public:
        unsigned char* Alloc(unsigned long) override { return nullptr; }
        void Free(unsigned char*) override {}
    };

    boost::shared_ptr<Utils::IRawAlloc> MakeAlloc()
    {
        return boost::make_shared<NullAlloc>();
    }
}

TEST(Stopwatch, ElapsedTimeSurvivesAWrapOfTheTick)
{
    ManualTimer timer;
    // The start is 16 ticks before the 32-bit wrap. At 0x10 the unsigned difference 0x10 -
    // 0xFFFFFFF0 is 0x20, that is 16 ticks before the wrap and 16 after it.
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
    // An interval of 0 counts as stopped, even when set to repeat and after the longest possible
    // elapsed time.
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
    // Nine of ten ticks have passed here. The limit is inclusive, so the time-out comes at 110,
    // and that poll also stops the timer.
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
    // Nine ticks after the restart at 125. If periods kept to the grid 110, 120, 130, this poll
    // would already report a time-out.
    timer.ticks = 134;
    EXPECT_FALSE(timer.TimeOut());
    timer.ticks = 135;
    EXPECT_TRUE(timer.TimeOut());
}

TEST(Stopwatch, BaseSleepPollsTheTickAndZeroReturnsAtOnce)
{
    ManualTimer timer;
    // The clock must move on each read: Sleep polls it, and a standing clock would leave the waits
    // below without an end.
    timer.step = 1;
    // A tick still at 0 afterwards shows that Sleep(0) does not read the clock even once.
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
    // Only a lower bound is checked, as the system may wake the thread later than asked.
    EXPECT_GE(timer.Get(), 20u);
}

TEST(ThreadAlloc, FreshThreadHasNoAllocator)
{
    const auto mine = MakeAlloc();
    Utils::SetThreadAlloc(mine);
    // Starts non-null, so that a null result must come from the new thread.
    boost::shared_ptr<Utils::IRawAlloc> seen = mine;
    std::thread([&] { seen = Utils::GetThreadAlloc(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(Utils::GetThreadAlloc(), mine);
    // Later tests run on this same thread and would otherwise find the allocator still set.
    Utils::SetThreadAlloc(nullptr);
}

TEST(ThreadAlloc, NestedScopesRestoreWhatWasCurrent)
{
    // A thread of its own keeps these changes out of the slot of the test thread.
    std::thread([] {
        const auto base = MakeAlloc();
        Utils::SetThreadAlloc(base);
        {
            const auto outer = MakeAlloc();
            Utils::ThreadScopeAlloc outerScope(outer);
            EXPECT_EQ(Utils::GetThreadAlloc(), outer);
            {
                const auto inner = MakeAlloc();
                // Scopes must end in reverse order of their creation, which the nested blocks
                // ensure. Each end puts back the allocator that was current when that scope began.
                Utils::ThreadScopeAlloc innerScope(inner);
                EXPECT_EQ(Utils::GetThreadAlloc(), inner);
            }
            EXPECT_EQ(Utils::GetThreadAlloc(), outer);
        }
        EXPECT_EQ(Utils::GetThreadAlloc(), base);
    }).join();
}

TEST(ThreadAlloc, ScopeDoesNotKeepThePreviousAllocatorAlive)
{
    std::thread([] {
        auto previous = MakeAlloc();
        const boost::weak_ptr<Utils::IRawAlloc> watch = previous;
        Utils::SetThreadAlloc(previous);
        // From here the slot of the thread holds the only strong reference.
        previous.reset();
        {
            // Replacing the slot's content frees the old allocator at once, so the scope cannot
            // own it. With nothing left to restore, the slot is null after the scope.
            Utils::ThreadScopeAlloc scope(MakeAlloc());
            EXPECT_TRUE(watch.expired());
        }
        EXPECT_EQ(Utils::GetThreadAlloc(), nullptr);
    }).join();
}

TEST(ThreadAllocDeath, ScopeEndedWhileAnotherAllocatorIsCurrentIsFatal)
{
    TestSupport::ExpectDeath(
        [] {
            Utils::ThreadScopeAlloc scope(MakeAlloc());
            // The scope ends right after this line and finds an allocator other than its own in
            // the slot, which fails its check.
            Utils::SetThreadAlloc(MakeAlloc());
        },
        SIGTERM, testing::HasSubstr(">>>\nGetThreadAlloc() == m_cur\n<<<\n"));
}
