// Running plain functions on a message thread: at once, after a delay,
// blocking the caller, exactly once; callers are released, and functions
// never run on the wrong thread, when the post fails or the message is
// discarded unrun; a blocked caller is released too when its function
// throws. Also the thread's context for Utils::ThreadContext.

#include "iCoreTestKit.h"

#include "Utils/ThreadContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

using namespace iCoreTest;
using testing::ElementsAre;
using testing::HasSubstr;


TEST(MsgThreadFn, RunsOnTheThread)
{
    auto thread = MakeThread("Fn");
    Latch ran;
    bool onThread = false;
    iCore::MsgThreadFn(*thread, [&] {
        onThread = thread->InCurrentThreadContext();
        ran.Open();
    });
    ASSERT_TRUE(ran.Wait());
    EXPECT_TRUE(onThread);
}

TEST(MsgThreadFn, BlockedCallRunsInlineOnItsOwnThread)
{
    auto thread = MakeThread("Inline");
    Journal journal;
    RunOn(*thread, [&] {
        iCore::MsgThreadFn(*thread, [&] { journal.Add("queued"); });
        iCore::MsgThreadFnBlocked(*thread, [&] { journal.Add("blocked"); });
    });
    RunOn(*thread, [] {});
    EXPECT_THAT(journal.Entries(), ElementsAre("blocked", "queued"));
}

TEST(MsgThreadFn, BlockedCallReturnsAfterItAndWhatWasQueuedRan)
{
    auto thread = MakeThread("Blocked");
    Journal journal;
    Latch busy;
    Latch release;
    iCore::MsgThreadFn(*thread, [&] {
        busy.Open();
        ASSERT_TRUE(release.Wait());
        journal.Add("first");
    });
    ASSERT_TRUE(busy.Wait());
    iCore::MsgThreadFn(*thread, [&] { journal.Add("second"); });
    std::thread opener([&] { release.Open(); });
    iCore::MsgThreadFnBlocked(*thread, [&] { journal.Add("blocked"); });
    journal.Add("returned");
    opener.join();
    EXPECT_THAT(journal.Entries(), ElementsAre("first", "second", "blocked", "returned"));
}

TEST(MsgThreadFn, DelayedCallRunsOnceAfterTheDelay)
{
    auto thread = MakeThread("Delayed");
    Journal journal;
    Platform::dword started = 0;
    long elapsed = 0;
    RunOn(*thread, [&] {
        started = Tick();
        iCore::MsgThreadFnDelayed(
            *thread,
            [&] {
                elapsed = TicksSince(started);
                journal.Add(thread->InCurrentThreadContext() ? "ran" : "ran elsewhere");
            },
            100);
    });
    ASSERT_TRUE(journal.WaitForSize(1));
    EXPECT_GE(elapsed, 100);
    // A second, later call shows that the first did not repeat.
    Latch later;
    RunOn(*thread, [&] { iCore::MsgThreadFnDelayed(*thread, [&] { later.Open(); }, 150); });
    ASSERT_TRUE(later.Wait());
    EXPECT_THAT(journal.Entries(), ElementsAre("ran"));
}

// Still pending when the thread stops: never runs, and the runner goes with
// the thread (a leak would make the end of the run fatal).
TEST(MsgThreadFn, DelayedCallOfAStoppingThreadNeverRuns)
{
    auto thread = MakeThread("Stopping");
    Journal journal;
    RunOn(*thread, [&] { iCore::MsgThreadFnDelayed(*thread, [&] { journal.Add("ran"); }, 100000); });
    thread.reset();
    EXPECT_TRUE(journal.Entries().empty());
}

TEST(MsgThreadFn, StrongCallRunsOnceEvenWhenItsMessageIsDiscarded)
{
    auto thread = MakeThread("Strong");
    Journal journal;
    RunOn(*thread, [&] {
        iCore::MsgThreadFnStrong(*thread, [&] {
            journal.Add(thread->InCurrentThreadContext() ? "strong on its thread" : "strong elsewhere");
        });
        thread->Break();
    });
    thread->Wait(0, false);
    EXPECT_THAT(journal.Entries(), ElementsAre("strong on its thread"));

    auto running = MakeThread("StrongRuns");
    Journal ran;
    iCore::MsgThreadFnStrong(*running, [&] { ran.Add("strong"); });
    ASSERT_TRUE(ran.WaitForSize(1));
    running.reset();
    EXPECT_THAT(ran.Entries(), ElementsAre("strong"));
}

// The blocked caller's message is discarded unrun when the thread stops
// first: the caller is released with the thread's PutMsg exception, since
// its function never ran.
TEST(MsgThreadFn, BlockedCallerIsReleasedWhenItsMessageIsDiscarded)
{
    auto thread = MakeThread("Discard");
    Journal journal;
    Latch busy;
    Latch callerStarted;
    std::unique_ptr<std::thread> caller;

    iCore::MsgThreadFn(*thread, [&] {
        // Runs right after this one and stops the loop.
        iCore::MsgThreadFn(*thread, [&] { thread->Break(); });
        busy.Open();
        ASSERT_TRUE(callerStarted.Wait());
        WaitForQueued(*thread, 2);
    });
    ASSERT_TRUE(busy.Wait());
    caller = std::make_unique<std::thread>([&] {
        callerStarted.Open();
        try
        {
            iCore::MsgThreadFnBlocked(*thread, [&] { journal.Add("ran"); });
            journal.Add("returned");
        }
        catch (const ESS::Exception& e)
        {
            journal.Add(e.Msg() == NotRunningText(*thread) ? "refused" : "failed otherwise");
        }
    });
    caller->join();
    thread->Wait(0, false);
    EXPECT_THAT(journal.Entries(), ElementsAre("refused"));
}

// A function that throws on the thread releases its blocked caller normally:
// the exception is the thread's, as any message's, and a hook that handles
// it lets the loop go on.
TEST(MsgThreadFn, BlockedCallThatThrowsReleasesItsCallerAndTheThreadHandlesIt)
{
    Journal hooks;
    RecordingErrorHook hook(hooks, "hook", true);
    auto thread = MakeThread("Throws");
    thread->AddErrorHook(hook.Ref());
    Journal journal;
    try
    {
        iCore::MsgThreadFnBlocked(*thread, [&] {
            journal.Add("ran");
            throw std::runtime_error("boom");
        });
        journal.Add("returned");
    }
    catch (const std::exception& e)
    {
        journal.Add(std::string("caller got ") + e.what());
    }
    RunOn(*thread, [&] { journal.Add("next"); });
    thread.reset();
    EXPECT_THAT(journal.Entries(), ElementsAre("ran", "returned", "next"));
    EXPECT_THAT(hooks.Entries(), ElementsAre(testing::StartsWith("hook boom ")));
}

// While a stopped thread frees its unrun messages (its executor still
// exists), a strong call's function starts another thread that posts to it:
// each post fails with the thread's exception, releases a blocked caller,
// runs nothing on the posting thread, and does not wait for the lock of the
// queue being freed.
TEST(MsgThreadFn, PostsDuringTheEndOfTheRunFailCleanly)
{
    auto thread = MakeThread("Ending");
    Journal journal;
    RunOn(*thread, [&] {
        thread->RunStrong([&] {
            std::thread poster([&] {
                auto attempt = [&](const std::string& name, const std::function<void()>& post) {
                    try
                    {
                        post();
                        journal.Add(name + " posted");
                    }
                    catch (const ESS::Exception& e)
                    {
                        const bool notRunning = e.Msg().find(L"is not running") != std::wstring::npos;
                        journal.Add(name + (notRunning ? " refused" : " failed otherwise"));
                    }
                };
                attempt("blocked", [&] { iCore::MsgThreadFnBlocked(*thread, [&] { journal.Add("blocked ran"); }); });
                attempt("strong", [&] { thread->RunStrong([&] { journal.Add("strong ran"); }); });
                attempt("plain", [&] { iCore::MsgThreadFn(*thread, [&] { journal.Add("plain ran"); }); });
            });
            poster.join();
        });
        thread->Break();
    });
    thread->Wait(0, false);
    EXPECT_THAT(journal.Entries(), ElementsAre("blocked refused", "strong refused", "plain refused"));
}

TEST(MsgThreadContext, RunsFunctionsOnTheThread)
{
    auto thread = MakeThread("Context");
    Utils::ThreadContext context = thread->CreateContext();
    EXPECT_FALSE(context.IsCurrent());

    bool onThread = false;
    context.RunSync([&] { onThread = thread->InCurrentThreadContext(); }, 30000);
    EXPECT_TRUE(onThread);

    Journal journal;
    const Platform::dword posted = Tick();
    long delayedAfter = 0;
    context.RunAsync([&] {
        delayedAfter = TicksSince(posted);
        journal.Add("delayed");
    }, 250);
    context.RunAsync([&] { journal.Add("now"); }, 0);
    ASSERT_TRUE(journal.WaitForSize(2));
    EXPECT_THAT(journal.Entries(), ElementsAre("now", "delayed"));
    EXPECT_GE(delayedAfter, 250);

    bool currentThere = false;
    RunOn(*thread, [&] { currentThere = thread->CreateContext().IsCurrent(); });
    EXPECT_TRUE(currentThere);
}

TEST(MsgThreadFnDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"empty function",
         [] {
             auto thread = MakeThread("Empty");
             iCore::MsgThreadFn(*thread, boost::function<void()>());
         },
         SIGTERM, FatalWith("fn")},
        {"empty blocked function",
         [] {
             auto thread = MakeThread("Empty");
             iCore::MsgThreadFnBlocked(*thread, boost::function<void()>());
         },
         SIGTERM, FatalWith("fn")},
        {"no delay",
         [] {
             auto thread = MakeThread("Zero");
             RunOn(*thread, [&] { iCore::MsgThreadFnDelayed(*thread, [] {}, 0); });
         },
         SIGTERM, FatalWith("fn && delayMs > 0")},
        {"negative delay",
         [] {
             auto thread = MakeThread("Negative");
             RunOn(*thread, [&] { iCore::MsgThreadFnDelayed(*thread, [] {}, -1); });
         },
         SIGTERM, FatalWith("fn && delayMs > 0")},
        {"delayed call made off the thread",
         [] {
             auto thread = MakeThread("Off");
             iCore::MsgThreadFnDelayed(*thread, [] {}, 10);
         },
         SIGTERM, FatalWith("getMsgThread().InCurrentThreadContext()")},
        {"thread that never started",
         [] {
             iCore::MsgThread idle("Idle", Platform::Thread::NormalPriority, false);
             iCore::MsgThreadFn(idle, [] {});
         },
         SIGTERM, FatalWith("m_asyncTasker.get() != 0")},
        {"strong call of an empty function",
         [] {
             auto thread = MakeThread("Strong");
             thread->RunStrong(boost::function<void()>());
         },
         SIGTERM, FatalWith("fn")},
    });
}

// Nobody handles the exception: the thread halts the process, and the
// blocked caller has been released before that. The halt's report waits (at
// its first exit notice) until the caller has said so.
TEST(MsgThreadFnDeath, BlockedCallerIsReleasedBeforeAnUnhandledExceptionHalts)
{
    TestSupport::ExpectDeath(
        [] {
            LineBeforeHalt line;
            auto thread = MakeThread("Halts");
            iCore::MsgThreadFnBlocked(*thread, [] { throw std::runtime_error("boom"); });
            line.SayAndWait("caller released");
        },
        SIGTERM, HaltOnBoomAfter("caller released"));
}
