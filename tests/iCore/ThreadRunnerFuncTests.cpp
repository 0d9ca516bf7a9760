// Thread runners: the user function runs on a fresh message thread owned by
// its own host thread; construction and joining honour their time-outs; the
// host breaks the message thread at the end unless told not to; a user
// function that throws releases the host as one that returns, and its
// exception is the message thread's.

#include "iCoreTestKit.h"

#include "Platform/PlatformThread.h"
#include "iCore/MsgThreadRegistry.h"
#include "iCore/ThreadRunnerFunc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    iCore::ThreadRunnerFuncProfile Profile(const std::string& name)
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.m_name = name;
        profile.m_priority = Platform::Thread::LowPriority;
        return profile;
    }

    // Lives on the runner's message thread until the thread stops.
    class Resident : public iCore::MsgObjectThreadOwned
    {
    public:
        explicit Resident(Journal& journal) : m_journal(journal) { m_journal.Add("made"); }
        ~Resident() override { m_journal.Add("destroyed"); }

    private:
        Journal& m_journal;
    };
}

TEST(ThreadRunnerFunc, RunsTheFunctionOnAFreshMessageThreadOfItsOwnHost)
{
    Journal journal;
    std::string threadName;
    std::string runningOn;
    bool registered = false;
    {
        iCore::ThreadRunnerFunc runner(Profile("Worker"), [&](iCore::MsgThread& thread) {
            threadName = thread.getName();
            runningOn = Platform::Thread::GetCurrentThreadName();
            registered = &iCore::CurrentMsgThread() == &thread;
            new Resident(journal);
        });
        // The function has run when the constructor returns.
        EXPECT_THAT(journal.Entries(), ElementsAre("made"));
    }
    const std::string host = "HostWorker/" + Platform::Thread::GetCurrentThreadName();
    EXPECT_EQ(threadName, "Worker/" + host);
    EXPECT_EQ(runningOn, threadName);
    EXPECT_TRUE(registered);
    // The message thread was broken and destroyed before the destructor
    // returned.
    EXPECT_THAT(journal.Entries(), ElementsAre("made", "destroyed"));
}

TEST(ThreadRunnerFunc, CreationTimeoutIsReportedAndTheRunnerStillJoins)
{
    Latch release;
    Journal journal;
    auto profile = Profile("Slow");
    profile.m_createTimeoutMs = 20;
    bool timedOut = false;
    {
        // The function outlasts the creation time-out: it waits for the test.
        iCore::ThreadRunnerFunc runner(
            profile,
            [&](iCore::MsgThread&) {
                release.Wait();
                new Resident(journal);
            },
            &timedOut);
        EXPECT_TRUE(timedOut);
        release.Open();
    }
    EXPECT_THAT(journal.Entries(), ElementsAre("made", "destroyed"));
}

TEST(ThreadRunnerFunc, NoBreakOnExitWaitsForTheThreadToEndByItself)
{
    auto profile = Profile("Own");
    profile.m_noBreakOnExit = 1;
    profile.m_joinTimeoutMs = 30;
    iCore::MsgThread* thread = nullptr;
    iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread& t) { thread = &t; });
    // Nobody breaks it: the join times out and leaves the thread running.
    EXPECT_FALSE(runner.JoinThread());
    EXPECT_TRUE(thread->IsRunning());
    // Once it ends, the destructor only waits for the host.
    thread->Break();
}

TEST(ThreadRunnerFunc, ThreadThatEndedByItselfIsJoinedAtOnce)
{
    for (const int noBreakOnExit : {0, 1})
    {
        auto profile = Profile("Ended");
        profile.m_noBreakOnExit = noBreakOnExit;
        Latch stopped;
        iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread& thread) {
            // One of the thread's own objects breaks it.
            iCore::MsgThreadFn(thread, [&] {
                thread.Break();
                stopped.Open();
            });
        });
        ASSERT_TRUE(stopped.Wait());
        EXPECT_TRUE(runner.JoinThread()) << noBreakOnExit;
    }
}

TEST(ThreadRunnerFunc, AnyThreadJoinLetsAnotherThreadJoinAndTheDestructorNotJoinAgain)
{
    auto profile = Profile("Anyone");
    profile.m_anyThreadJoin = true;
    Journal journal;
    iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread&) { new Resident(journal); });
    bool joined = false;
    std::thread other([&] { joined = runner.JoinThread(); });
    other.join();
    EXPECT_TRUE(joined);
    EXPECT_THAT(journal.Entries(), ElementsAre("made", "destroyed"));
}

// The thread's hook handles the exception: the constructor returns, the
// thread goes on with its objects, and the runner joins and ends as after a
// function that returned.
TEST(ThreadRunnerFunc, ThrowingFunctionIsHandledByTheThreadsErrorHook)
{
    Journal hooks;
    RecordingErrorHook hook(hooks, "hook", true);
    Journal journal;
    iCore::MsgThread* thread = nullptr;
    {
        iCore::ThreadRunnerFunc runner(Profile("Throws"), [&](iCore::MsgThread& t) {
            thread = &t;
            new Resident(journal);
            t.AddErrorHook(hook.Ref());
            throw std::runtime_error("boom");
        });
        // The hook ran in the function's message, before this one.
        iCore::MsgThreadFnBlocked(*thread, [&] { journal.Add("next"); });
        EXPECT_THAT(hooks.Entries(), ElementsAre(testing::StartsWith("hook boom ")));
        EXPECT_TRUE(runner.JoinThread());
    }
    EXPECT_THAT(journal.Entries(), ElementsAre("made", "next", "destroyed"));
}

TEST(ThreadRunnerFunc, TimeoutTakesPositiveValuesAndDefaultsZero)
{
    EXPECT_EQ(iCore::ThreadRunnerFunc::Timeout(0, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(iCore::ThreadRunnerFunc::Timeout(0, 7), 7u);
    EXPECT_EQ(iCore::ThreadRunnerFunc::Timeout(5, 0xFFFFFFFF), 5u);
}

// Without a hook the exception halts the process from the message thread,
// once the constructor has returned: the halt's report waits (at its first
// exit notice) until the creator has said so.
TEST(ThreadRunnerFuncDeath, ThrowingFunctionWithoutHookHaltsAfterTheConstructorReturned)
{
    TestSupport::ExpectDeath(
        [] {
            LineBeforeHalt line;
            iCore::ThreadRunnerFunc runner(Profile("Halts"),
                                           [](iCore::MsgThread&) { throw std::runtime_error("boom"); });
            line.SayAndWait("constructor returned");
        },
        SIGTERM, HaltOnBoomAfter("constructor returned"));
}

TEST(ThreadRunnerFuncDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"negative time-out", [] { iCore::ThreadRunnerFunc::Timeout(-1, 0); }, SIGTERM, FatalWith("value >= 0")},
        {"empty function",
         [] { iCore::ThreadRunnerFunc runner(Profile("Empty"), iCore::ThreadRunnerFunc::RunFn()); }, SIGTERM,
         FatalWith("m_runFn")},
        {"creation time-out without a flag",
         [] {
             auto profile = Profile("Stuck");
             profile.m_createTimeoutMs = 10;
             Latch never;
             iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread&) { never.Wait(); });
         },
         SIGTERM, FatalWith("Creation timeout")},
        {"second join",
         [] {
             iCore::ThreadRunnerFunc runner(Profile("Twice"), [](iCore::MsgThread&) {});
             runner.JoinThread();
             runner.JoinThread();
         },
         SIGTERM, FatalWith("!m_threadJoined")},
        {"destroyed while the thread does not end",
         [] {
             auto profile = Profile("Endless");
             profile.m_noBreakOnExit = 1;
             profile.m_joinTimeoutMs = 10;
             iCore::ThreadRunnerFunc runner(profile, [](iCore::MsgThread&) {});
         },
         SIGTERM, FatalWith("JoinThread() && \"Run timeout\"")},
    });
}
