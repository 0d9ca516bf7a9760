// The test-object runner: the object is built and destroyed on a fresh
// message thread; completion, a failed construction, a time-out, a stopped
// thread and exceptions on the thread reach the caller's events.

#include "iCoreTestKit.h"

#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    // Records what the runner reports; takes every exception as handled.
    class Events : public iCore::IThreadRunnerEvents
    {
    public:
        // Each event leaves its own text in the journal, so one exact match on the entries checks
        // which events came, how many and in what order.
        void OnCreateObjectFail(iCore::IThreadRunner&) override { journal.Add("create failed"); }
        void OnTimeout(iCore::IThreadRunner&) override { journal.Add("timeout"); }
        void OnThreadUnexpectedStop(iCore::IThreadRunner&) override { journal.Add("stopped"); }
        void OnThreadException(iCore::IThreadRunner&, const std::exception* e, bool* handled) override
        {
            journal.Add(std::string("thread exception ") + e->what());
            *handled = true;
        }
        // None of the tests expects this entry, so an exception that came by way of the pool event
        // instead of the thread's would fail the exact journal match.
        void OnThreadPoolException(iCore::IThreadRunner&, const std::exception* e, bool* handled) override
        {
            journal.Add(std::string("pool exception ") + e->what());
            *handled = true;
        }

        Journal journal;
    };

    enum class Behaviour
    {
        Complete,
        ThrowInConstructor,
        Idle,
        ThrowThenComplete,
    };

    // The test object keeps a reference to this, so it has to outlive the run. Its journal is
    // apart from the one in Events: it tells what happened to the object, and can still be read
    // once the object is gone.
    struct Params
    {
        Behaviour behaviour;
        Journal journal;
    };

    // A test object on the runner's thread.
    class TestCase : public iCore::MsgObject
    {
    public:
        TestCase(iCore::IThreadRunner& runner, Params& params)
            : iCore::MsgObject(runner.getThread()), m_params(params)
        {
            switch (params.behaviour)
            {
            case Behaviour::ThrowInConstructor:
                // A constructor that throws leaves no finished object, so ~TestCase never runs and
                // params.journal stays empty.
                throw std::runtime_error("no object");
            case Behaviour::ThrowThenComplete:
                // Queued ahead of the completing functor below. The completed flag can therefore
                // be set only if the thread goes on to its next message after this exception.
                PutFunctor([] { throw std::runtime_error("in a message"); });
                [[fallthrough]];
            case Behaviour::Complete:
                PutFunctor([&runner] { runner.getCompletedFlag().AtomicStore(1); });
                break;
            case Behaviour::Idle:
                break;
            }
        }

        ~TestCase() override
        {
            // Asked during destruction, on whichever thread runs it, so the entry shows where the
            // runner let the object go.
            m_params.journal.Add(getMsgThread().InCurrentThreadContext() ? "deleted on its thread" : "deleted elsewhere");
        }

    private:
        Params& m_params;
    };

    // Not a message object: it stops its thread, which it outlives.
    class ThreadStopper
    {
    public:
        ThreadStopper(iCore::IThreadRunner& runner, Params&)
        {
            iCore::MsgThread& thread = runner.getThread();
            // The lambda captures the thread alone and neither this object nor the runner, so it
            // needs nothing from the stopper when it runs.
            iCore::MsgThreadFn(thread, [&thread] { thread.Break(); });
        }
    };

    // Makes a new runner for each case, so no limit or flag is carried over from another. Only the
    // Idle case passes a time limit; the others end by themselves and leave it at 0.
    bool RunCase(Behaviour behaviour, Events& events, Params& params, int timeoutMs = 0)
    {
        params.behaviour = behaviour;
        iCore::ThreadRunner runner;
        runner.m_timeoutMs = timeoutMs;
        return runner.Run<TestCase>("TestCase", params, &events);
    }
}

TEST(ThreadRunner, CompletedObjectIsDeletedOnItsThread)
{
    Events events;
    Params params;
    EXPECT_TRUE(RunCase(Behaviour::Complete, events, params));
    // A plain success raises no event: the return value is the only sign of it.
    EXPECT_TRUE(events.journal.Entries().empty());
    EXPECT_THAT(params.journal.Entries(), ElementsAre("deleted on its thread"));
}

TEST(ThreadRunner, ExceptionOnTheThreadGoesToTheEvents)
{
    Events events;
    Params params;
    EXPECT_TRUE(RunCase(Behaviour::ThrowThenComplete, events, params));
    // The run still returns true, and the exact match rules out a "timeout" or "stopped" after the
    // exception that was handled.
    EXPECT_THAT(events.journal.Entries(), ElementsAre("thread exception in a message"));
}

TEST(ThreadRunner, FailedConstructionIsReported)
{
    Events events;
    Params params;
    EXPECT_FALSE(RunCase(Behaviour::ThrowInConstructor, events, params));
    // The order matters: the exception itself is reported first, then the failure to create that
    // follows from it.
    EXPECT_THAT(events.journal.Entries(), ElementsAre("thread exception no object", "create failed"));
    EXPECT_TRUE(params.journal.Entries().empty());
}

TEST(ThreadRunner, ObjectThatNeverCompletesTimesOut)
{
    Events events;
    Params params;
    // Idle posts nothing and never sets the completed flag, so this run can end only by its 30 ms
    // limit.
    EXPECT_FALSE(RunCase(Behaviour::Idle, events, params, 30));
    EXPECT_THAT(events.journal.Entries(), ElementsAre("timeout"));
    // Read after Run has returned, so a timed-out object too must be destroyed by then, and on its
    // own thread.
    EXPECT_THAT(params.journal.Entries(), ElementsAre("deleted on its thread"));
}

TEST(ThreadRunner, StoppedThreadIsReported)
{
    Events events;
    Params params;
    // RunCase always builds a TestCase, so the runner is used directly here. ThreadStopper ignores
    // its Params, which is why no behaviour is chosen.
    iCore::ThreadRunner runner;
    EXPECT_FALSE(runner.Run<ThreadStopper>("Stops", params, &events));
    EXPECT_THAT(events.journal.Entries(), ElementsAre("stopped"));
}

TEST(ThreadRunnerDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"runner asked for outside a run", [] { iCore::ThreadRunner().getThreadRunner(); }, SIGTERM,
         FatalWith("m_helper.get() != 0")},
        {"exception on the thread without events",
         [] {
             Params params;
             params.behaviour = Behaviour::ThrowThenComplete;
             // With null events nobody can mark the exception as handled, so the first functor's
             // throw has to end the process. The matcher wants the opening text and then the
             // closing marker, and leaves open what stands between them.
             iCore::ThreadRunner().Run<TestCase>("NoEvents", params, nullptr);
         },
         SIGTERM, TestSupport::ContainsInOrder({">>>\nHookThread is null; in a message; ", "\n<<<\n"})},
    });
}
