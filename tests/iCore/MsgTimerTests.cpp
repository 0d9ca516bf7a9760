// Message timers and the one timer thread: interval limits, the due rule on
// 32-bit ticks, events delivered on the owner's thread, repeating timers,
// stop and restart, the tick wrapping, driven through a settable monotonic
// tick source; and the wall clock set back (a date change) or forward, which
// is told but fires no timer.

#include "iCoreTestKit.h"

#include "Platform/MonotonicTick.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/ThreadNames.h"
#include "iCore/MsgTimer.h"
#include "iCore/TimerThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    using Timer = iCore::MsgTimerT<int>;

    // Replaces the timers' monotonic clock (or the wall clock) for the
    // test's life. Make it before the test's threads and let it go after
    // them.
    template<Platform::TickSource (*Install)(Platform::TickSource)>
    class FakeTicks
    {
    public:
        explicit FakeTicks(Platform::dword start)
        {
            s_now.store(start);
            m_previous = Install(&FakeTicks::Now);
        }
        ~FakeTicks() { Install(m_previous); }
        FakeTicks(const FakeTicks&) = delete;
        FakeTicks& operator=(const FakeTicks&) = delete;

        void Set(Platform::dword now) { s_now.store(now); }

    private:
        static Platform::dword Now() { return s_now.load(); }

        static std::atomic<Platform::dword> s_now;
        Platform::TickSource m_previous;
    };

    template<Platform::TickSource (*Install)(Platform::TickSource)>
    std::atomic<Platform::dword> FakeTicks<Install>::s_now{0};

    using FakeClock = FakeTicks<&Platform::SetMonotonicTickSource>;
    using FakeWallClock = FakeTicks<&Platform::SetTickSource>;

    class TimerOwner : public TestObject
    {
    public:
        TimerOwner(iCore::MsgThread& thread, Journal& journal) : TestObject(thread), m_probe(this, &TimerOwner::OnTimer)
        {
            this->journal = &journal;
        }

        Timer& Add(int tag)
        {
            timers.push_back(std::make_unique<Timer>(this, &TimerOwner::OnTimer));
            timers.back()->setTag(tag);
            return *timers.back();
        }

        // Returns once the timer thread has finished the pass it may be in.
        void SyncWithTimerThread() { m_probe.Stop(); }

        void OnTimer(Timer* timer)
        {
            journal->Add("fire " + std::to_string(timer->getTag()) +
                         (getMsgThread().InCurrentThreadContext() ? "" : " off its thread"));
        }

        std::vector<std::unique_ptr<Timer>> timers;

    private:
        Timer m_probe;
    };

    // A message thread with one timer owner on it.
    struct Rig
    {
        Rig()
        {
            thread = MakeThread("Timers");
            RunOn(*thread, [this] { owner = std::make_unique<TimerOwner>(*thread, journal); });
        }
        ~Rig()
        {
            RunOn(*thread, [this] { owner.reset(); });
        }

        Timer& Add(int tag)
        {
            Timer* timer = nullptr;
            RunOn(*thread, [&] { timer = &owner->Add(tag); });
            return *timer;
        }

        Journal journal;
        std::unique_ptr<iCore::MsgThread> thread;
        std::unique_ptr<TimerOwner> owner;
    };

    Journal* g_dateChanges = nullptr;

    void RecordDateChange(std::string text)
    {
        g_dateChanges->Add(text);
    }

    void CatchDateChanges(Rig& rig, Journal& journal)
    {
        g_dateChanges = &journal;
        iCore::TimerThreadProfile profile = iCore::TimerThread::GetDefaultProfile();
        profile.dateChangeCallback = Utils::MethodBindArg<std::string>(&RecordDateChange);
        dynamic_cast<iCore::TimerThread&>(rig.owner->GetTimerManager()).SetProfile(profile);
    }

    // An object whose destruction pauses in a base class's destructor, in
    // `whileDying`: by then the object's dynamic type has changed, while its
    // timers still run (the member timer stops after this destructor, the
    // delayed functors in MsgObject's).
    class DyingSlowly : public TestObject
    {
    public:
        DyingSlowly(iCore::MsgThread& thread, Journal& journal, std::function<void()> whileDying)
            : TestObject(thread), m_timer(this, &DyingSlowly::OnTimer), m_whileDying(std::move(whileDying))
        {
            this->journal = &journal;
        }
        ~DyingSlowly() override { m_whileDying(); }

        Timer& MemberTimer() { return m_timer; }

    private:
        void OnTimer(Timer*) { journal->Add("dying object's timer"); }

        Timer m_timer;
        std::function<void()> m_whileDying;
    };

    // The class made, so that the pause is in a base's destructor.
    class DyingSlowlyLeaf final : public DyingSlowly
    {
    public:
        using DyingSlowly::DyingSlowly;
    };
}

TEST(MsgTimer, IntervalMustLieWithinOneMillisecondAndFifteenDays)
{
    struct Case
    {
        Platform::dword interval;
        bool accepted;
    };
    const Case cases[] = {{0, false}, {1, true}, {1296000000, true}, {1296000001, false}, {0xFFFFFFFF, false}};
    // The clock stands still: an accepted start stays started while it is
    // looked at, however short its interval.
    FakeClock clock(100000);
    Rig rig;
    Timer& timer = rig.Add(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.interval);
        timer.Stop();
        if (c.accepted)
        {
            timer.Start(c.interval, false);
            EXPECT_TRUE(timer.Enabled());
            continue;
        }
        try
        {
            timer.Start(c.interval, false);
            ADD_FAILURE() << "no exception";
        }
        catch (const ESS::Exception& e)
        {
            EXPECT_EQ(e.Msg(), L"Bad iCore::MsgTimer interval: " + std::to_wstring(c.interval));
        }
        EXPECT_FALSE(timer.Enabled());
    }
    // A refused start leaves a started timer as it was.
    timer.Start(1000000, true);
    EXPECT_THROW(timer.Start(0, false), ESS::Exception);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_TRUE(timer.Repeated());
}

// The due rule on wrapping 32-bit ticks, asked of a timer that the timer
// thread does not hold.
TEST(MsgTimer, RemainingTimeComparesTicksModulo32Bits)
{
    struct Case
    {
        Platform::dword start;
        Platform::dword interval;
        Platform::dword now;
        Platform::dword remaining;
    };
    const Case cases[] = {
        {1000, 100, 1000, 100},
        {1000, 100, 1099, 1},
        {1000, 100, 1100, 0},          // exactly elapsed: due
        {1000, 100, 50000, 0},
        {1000, 100, 999, 0},           // started "after" now: due at once
        {0xFFFFFF00, 0x200, 0x50, 0xB0},
        {0xFFFFFF00, 0x200, 0x100, 0},
    };
    Rig rig;
    iCore::IMsgTimer& timer = rig.Add(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.interval << " " << c.now);
        timer.SafeStart(c.start, c.interval, false);
        EXPECT_EQ(timer.GetWaitTime(c.now), c.remaining);
        EXPECT_EQ(timer.Process(c.now), c.remaining == 0);
    }
    timer.SafeStart(1000, 100, true);
    EXPECT_TRUE(timer.Process(1100));
    // Only a repeating timer restarts, from the tick given.
    EXPECT_TRUE(timer.TryRestart(5000));
    EXPECT_EQ(timer.GetWaitTime(5040), 60u);
    timer.SafeStart(1000, 100, false);
    EXPECT_FALSE(timer.TryRestart(5000));
    timer.SafeStop();
    // Every firing posted one event, handled on the owner's thread.
    ASSERT_TRUE(rig.journal.WaitForSize(5));
    RunOn(*rig.thread, [] {});
    EXPECT_THAT(rig.journal.Entries(), testing::Each(testing::Eq("fire 1")));
    EXPECT_EQ(rig.journal.Size(), 5u);
}

TEST(MsgTimer, OneShotFiresOnceAndRepeatingRearms)
{
    FakeClock clock(100000);
    Rig rig;
    Timer& once = rig.Add(1);
    Timer& repeating = rig.Add(2);
    once.Start(100, false);
    repeating.Start(100, true);
    EXPECT_TRUE(once.Enabled());

    clock.Set(100100);
    ASSERT_TRUE(rig.journal.WaitForSize(2));
    rig.owner->SyncWithTimerThread();
    EXPECT_FALSE(once.Enabled());
    EXPECT_TRUE(repeating.Enabled());

    clock.Set(100200);
    ASSERT_TRUE(rig.journal.WaitForSize(3));
    RunOn(*rig.thread, [] {});
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 2", "fire 1", "fire 2"));
}

TEST(MsgTimer, OfEqualTimersTheLaterStartedFiresFirst)
{
    FakeClock clock(100000);
    Rig rig;
    Timer& first = rig.Add(1);
    Timer& second = rig.Add(2);
    first.Start(100, false);
    second.Start(100, false);
    clock.Set(100100);
    ASSERT_TRUE(rig.journal.WaitForSize(2));
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 2", "fire 1"));
}

// Many timers, some restarted or stopped after their start, fire in the
// order of their due ticks, the last started first among equal ones.
TEST(MsgTimer, ManyTimersFireInDueOrderTheLastStartedFirstAmongEqualOnes)
{
    FakeClock clock(100000);
    Rig rig;
    struct Started
    {
        Platform::dword interval;
        int start;
        int tag;
    };
    std::vector<Started> live;
    std::vector<Timer*> timers;
    int starts = 0;
    const auto start = [&](int tag, Platform::dword interval) {
        timers[tag]->Start(interval, false);
        std::erase_if(live, [tag](const Started& s) { return s.tag == tag; });
        live.push_back({interval, ++starts, tag});
    };
    for (int tag = 0; tag < 64; ++tag)
    {
        timers.push_back(&rig.Add(tag));
        start(tag, 10 + (tag * 7) % 40);
    }
    for (int tag = 0; tag < 64; tag += 3)
    {
        timers[tag]->Stop();
        std::erase_if(live, [tag](const Started& s) { return s.tag == tag; });
    }
    for (int tag = 1; tag < 64; tag += 5)
    {
        start(tag, 10 + (tag * 11) % 40);
    }
    std::sort(live.begin(), live.end(), [](const Started& a, const Started& b) {
        return a.interval != b.interval ? a.interval < b.interval : a.start > b.start;
    });
    std::vector<std::string> expected;
    for (const Started& s : live)
    {
        expected.push_back("fire " + std::to_string(s.tag));
    }

    clock.Set(100100);
    ASSERT_TRUE(rig.journal.WaitForSize(expected.size()));
    rig.owner->SyncWithTimerThread();
    RunOn(*rig.thread, [] {});
    EXPECT_EQ(rig.journal.Entries(), expected);
}

TEST(MsgTimer, StartOnAStartedTimerRestartsIt)
{
    FakeClock clock(100000);
    Rig rig;
    Timer& restarted = rig.Add(1);
    Timer& witness = rig.Add(2);
    restarted.Start(100, true);
    clock.Set(100050);
    restarted.Start(100, false);
    witness.Start(50, false);

    // Due at 100100 had it kept its first start.
    clock.Set(100100);
    ASSERT_TRUE(rig.journal.WaitForSize(1));
    rig.owner->SyncWithTimerThread();
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 2"));
    EXPECT_TRUE(restarted.Enabled());

    clock.Set(100150);
    ASSERT_TRUE(rig.journal.WaitForSize(2));
    rig.owner->SyncWithTimerThread();
    EXPECT_FALSE(restarted.Enabled());   // the new start does not repeat
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 2", "fire 1"));
}

TEST(MsgTimer, StoppedOrDestroyedTimersPostNothingMore)
{
    FakeClock clock(100000);
    Rig rig;
    Timer& stopped = rig.Add(1);
    Timer& neverStarted = rig.Add(2);
    Timer& witness = rig.Add(3);
    Timer& destroyed = rig.Add(4);
    stopped.Start(100, true);
    destroyed.Start(100, true);
    stopped.Stop();
    neverStarted.Stop();
    EXPECT_FALSE(stopped.Enabled());
    EXPECT_FALSE(neverStarted.Enabled());
    RunOn(*rig.thread, [&] { rig.owner->timers.pop_back(); });
    witness.Start(100, false);

    clock.Set(100100);
    ASSERT_TRUE(rig.journal.WaitForSize(1));
    rig.owner->SyncWithTimerThread();
    RunOn(*rig.thread, [] {});
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 3"));
}

// Stop only prevents later postings: an event already queued still runs.
TEST(MsgTimer, EventPostedBeforeStopStillRuns)
{
    FakeClock clock(100000);
    Rig rig;
    Timer& timer = rig.Add(1);
    timer.Start(100, false);
    Latch busy;
    Latch release;
    iCore::MsgThreadFn(*rig.thread, [&] {
        busy.Open();
        ASSERT_TRUE(release.Wait());
    });
    ASSERT_TRUE(busy.Wait());
    clock.Set(100100);
    ASSERT_TRUE(TestSupport::WaitUntil([&timer] { return !timer.Enabled(); }));
    timer.Stop();
    release.Open();
    ASSERT_TRUE(rig.journal.WaitForSize(1));
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 1"));
}

// An event already posted for an owner that is then destroyed on its thread
// is freed without running.
TEST(MsgTimer, QueuedEventOfADestroyedOwnerIsFreedUnrun)
{
    FakeClock clock(100000);
    Rig rig;
    std::unique_ptr<TimerOwner> doomed;
    Timer* timer = nullptr;
    RunOn(*rig.thread, [&] {
        doomed = std::make_unique<TimerOwner>(*rig.thread, rig.journal);
        timer = &doomed->Add(9);
        timer->Start(100, false);
    });
    Latch busy;
    Latch release;
    iCore::MsgThreadFn(*rig.thread, [&] {
        busy.Open();
        ASSERT_TRUE(release.Wait());
        doomed.reset();
    });
    ASSERT_TRUE(busy.Wait());
    clock.Set(100100);
    ASSERT_TRUE(TestSupport::WaitUntil([timer] { return !timer->Enabled(); }));
    rig.owner->SyncWithTimerThread();
    release.Open();
    RunOn(*rig.thread, [] {});
    EXPECT_TRUE(rig.journal.Entries().empty());
}

// A timer that fires while its owner is being destroyed on the owner's
// thread posts an event that is freed unrun with the owner; the timer thread
// touches nothing of the owner that its destructors rewrite (the virtual
// tables), which ThreadSanitizer would report. The witness, due with the
// owner's timer but started first, fires after it in the same pass.
TEST(MsgTimer, FiringIntoAnOwnerBeingDestroyedLeavesItsVirtualTablesAlone)
{
    struct Case
    {
        const char* name;
        void (*start)(DyingSlowly& object);
    };
    const Case cases[] = {
        {"delayed functor",
         [](DyingSlowly& object) {
             object.PutFunctor([&object] { object.journal->Add("dying object's functor"); }, 100, true);
         }},
        {"member timer", [](DyingSlowly& object) { object.MemberTimer().Start(100, true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeClock clock(100000);
        Rig rig;
        Timer& witness = rig.Add(1);
        witness.Start(100, false);
        std::unique_ptr<DyingSlowly> object;
        RunOn(*rig.thread, [&] {
            object = std::make_unique<DyingSlowlyLeaf>(*rig.thread, rig.journal, [&witness] {
                EXPECT_TRUE(TestSupport::WaitUntil([&witness] { return !witness.Enabled(); }));
            });
            c.start(*object);
        });
        // The delayed functor's timer starts in a message of its own.
        RunOn(*rig.thread, [] {});
        RunOn(*rig.thread, [&] {
            // Both timers are due from here; the destruction begins before
            // the timer thread's next pass.
            clock.Set(100100);
            object.reset();
        });
        RunOn(*rig.thread, [] {});
        EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 1"));
    }
}

// A message thread that ends stops its own timers, asking each started timer
// of the process whose it is, while an object of another thread may be in
// its destructors: nothing orders the two, and the question is answered
// without the owner's virtual tables.
TEST(MsgTimer, ThreadEndingBesideAnOwnerBeingDestroyedLeavesItsVirtualTablesAlone)
{
    auto ending = MakeThread("Ending");
    auto thread = MakeThread("Owner");
    Journal journal;
    std::atomic<bool> ended{false};
    std::unique_ptr<DyingSlowly> object;
    RunOn(*thread, [&] {
        object = std::make_unique<DyingSlowlyLeaf>(*thread, journal, [&ended] {
            EXPECT_TRUE(TestSupport::WaitUntil([&ended] { return ended.load(); }));
        });
        object->MemberTimer().Start(1000000, false);
    });
    Latch destroyed;
    iCore::MsgThreadFn(*thread, [&] {
        object.reset();
        destroyed.Open();
    });
    ending.reset();
    ended.store(true);
    ASSERT_TRUE(destroyed.Wait());
    EXPECT_TRUE(journal.Entries().empty());
}

// The wall clock set back by more than the threshold is a date change: the
// callback hears of it. Set back by less, or forward, it is not. Either way
// the timers run on the monotonic tick and none fires before its time.
TEST(MsgTimer, WallClockStepIsToldButFiresNoTimer)
{
    struct Case
    {
        std::int64_t step;
        bool dateChange;
    };
    for (const Case& c : {Case{-5000, false}, Case{-6000, true}, Case{3600 * 1000, false}})
    {
        SCOPED_TRACE(c.step);
        const Platform::dword wall = 200000;
        FakeWallClock wallClock(wall);
        FakeClock clock(100000);
        Journal dateChanges;
        {
            Rig rig;
            CatchDateChanges(rig, dateChanges);
            // Once this fired, the timer thread has read the wall clock
            // before the step.
            rig.Add(0).Start(10, false);
            clock.Set(100010);
            ASSERT_TRUE(rig.journal.WaitForSize(1));
            Timer& once = rig.Add(1);
            Timer& repeating = rig.Add(2);
            once.Start(1000000, false);
            repeating.Start(2000000, true);

            wallClock.Set(wall + static_cast<Platform::dword>(c.step));
            // The pass that fires this one read the wall clock after the step.
            rig.Add(3).Start(10, false);
            clock.Set(100020);
            ASSERT_TRUE(rig.journal.WaitForSize(2));
            rig.owner->SyncWithTimerThread();
            EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 0", "fire 3"));
            EXPECT_TRUE(once.Enabled());
            EXPECT_TRUE(repeating.Enabled());
        }
        if (c.dateChange)
        {
            EXPECT_THAT(dateChanges.Entries(),
                        ElementsAre("TimerThread data changed; prev " + std::to_string(wall) + "; curr " +
                                    std::to_string(wall + static_cast<Platform::dword>(c.step))));
        }
        else
        {
            EXPECT_TRUE(dateChanges.Entries().empty());
        }
    }
}

TEST(MsgTimer, TickWrapIsNoDateChange)
{
    FakeClock clock(0xFFFFF000);
    Journal dateChanges;
    Rig rig;
    CatchDateChanges(rig, dateChanges);
    Timer& late = rig.Add(1);
    Timer& early = rig.Add(2);
    late.Start(10000, false);
    early.Start(0x2000, false);

    clock.Set(0x00001000);
    ASSERT_TRUE(rig.journal.WaitForSize(1));
    rig.owner->SyncWithTimerThread();
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 2"));
    EXPECT_TRUE(late.Enabled());

    clock.Set(0x00001000 + 10000 - 0x2000);
    ASSERT_TRUE(rig.journal.WaitForSize(2));
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 2", "fire 1"));
    EXPECT_TRUE(dateChanges.Entries().empty());
}

TEST(MsgTimer, OneTimerThreadServesEveryMessageThread)
{
    Rig rig;
    auto other = MakeThread("Other");
    EXPECT_EQ(&rig.thread->GetTimerManager(), &other->GetTimerManager());
    // Once a timer fired, the timer thread runs under its name.
    rig.Add(1).Start(1, false);
    ASSERT_TRUE(rig.journal.WaitForSize(1));
    EXPECT_THAT(rig.journal.Entries(), ElementsAre("fire 1"));
    const std::string threads = Utils::ThreadNames::Instance().Info(true);
    EXPECT_THAT(threads, testing::HasSubstr(": iCore::TimerThread/main\n"));
}

TEST(MsgTimer, TagIsReadBackAfterItWasSet)
{
    Rig rig;
    Timer& timer = rig.Add(7);
    EXPECT_EQ(timer.getTag(), 7);
    timer.ClearTag();
    EXPECT_EQ(timer.getTag(), 7);
    EXPECT_EQ(static_cast<iCore::IMsgTimer&>(timer).DebugInfo(), Platform::FormatTypeidName(typeid(TimerOwner).name()));
}

TEST(MsgTimerDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"tag read before it was set",
         [] {
             auto thread = MakeThread("Tag");
             Journal journal;
             RunOn(*thread, [&] {
                 TimerOwner owner(*thread, journal);
                 Timer timer(&owner, &TimerOwner::OnTimer);
                 timer.getTag();
             });
         },
         SIGTERM, FatalWith("!m_tagEmpty")},
        {"event rebound while started",
         [] {
             auto thread = MakeThread("Bind");
             Journal journal;
             RunOn(*thread, [&] {
                 TimerOwner owner(*thread, journal);
                 Timer timer(&owner, &TimerOwner::OnTimer);
                 timer.Start(100000, false);
                 timer.BindEvent(owner.CreateFunctorMsg([] {}));
             });
         },
         SIGTERM, FatalWith("!m_active")},
        {"started timer aimed at a destroyed object",
         [] {
             auto thread = MakeThread("Aimed");
             Journal journal;
             RunOn(*thread, [&] {
                 auto target = std::make_unique<TimerOwner>(*thread, journal);
                 TimerOwner holder(*thread, journal);
                 Timer timer(&holder, &TimerOwner::OnTimer);
                 timer.BindEvent(target->CreateFunctorMsg([] {}));
                 timer.Start(100000, false);
                 target.reset();
             });
         },
         SIGTERM, FatalWith("!blockEvent")},
        {"timer still started when the timer thread ends",
         [] {
             auto thread = MakeThread("Left", iCore::MsgThreadRelaxed);
             Journal journal;
             TimerOwner owner(*thread, journal);
             Timer timer(&owner, &TimerOwner::OnTimer);
             thread->BreakAndWait();
             timer.Start(100000, false);
             thread.reset();
         },
         SIGTERM,
         FatalWith("Timer list not empty on exit:\n" + Platform::FormatTypeidName(typeid(TimerOwner).name()) + "\n")},
    });
}
