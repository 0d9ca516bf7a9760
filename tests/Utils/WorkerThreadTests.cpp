// Plain worker threads: named threads that run one function, a watcher that
// reports a function outlasting its time-out, the queued worker with its
// synchronous calls and orderly end, the queue itself and the watchdog.

#include "Utils/MutexedQueue.h"
#include "Utils/RaiiWatchdog.h"
#include "Utils/ThreadNames.h"
#include "Utils/ThreadRunFn.h"
#include "Utils/WorkerThread.h"

#include "Platform/PlatformThread.h"
#include "Support/DeathTest.h"
#include "Support/Journal.h"
#include "Support/WaitUntil.h"

#include <boost/optional/optional_io.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using testing::ElementsAre;

namespace
{
    using Record = TestSupport::Journal;

    // Matches the whole message with its frame, not a part of it: Fatal("f") looks for
    // ">>>\nf\n<<<\n" and so does not accept a message "fn".
    const auto Fatal = [](const std::string& text) { return testing::HasSubstr(">>>\n" + text + "\n<<<\n"); };

    // Keeps a death case's child busy until the code under test ends it. A
    // child still alive after the wait's limit returns, and its case fails.
}

TEST(ThreadRunFn, RunsOnANamedThreadThenItsExitFunction)
{
    // The creator's name is the second half of the new thread's name, as in "Named/<creator>", so
    // it is read here, on the creating thread.
    const std::string creator = Platform::Thread::GetCurrentThreadName();
    // The empty name stands for the default, which the expectation spells "ThreadRunFn".
    for (const std::string& name : {std::string(), std::string("Named")})
    {
        Record record;
        auto owner = Utils::CreateThreadRunFn([&] { record.Add(Platform::Thread::GetCurrentThreadName()); }, name,
                                              [&] { record.Add("exit"); });
        // Destroying the owner has to wait for the thread: the entries are read right after it
        // with no other wait, and "exit" must already be among them.
        owner.reset();
        const std::string expected = (name.empty() ? "ThreadRunFn" : name) + "/" + creator;
        EXPECT_THAT(record.Entries(), ElementsAre(expected, "exit"));
    }
}

TEST(RunWithTimeout, FunctionReturningInTimeNeverCallsTheErrorFunction)
{
    int errors = 0;
    bool ran = false;
    Utils::RunWithTimeout([&] { ran = true; }, 10000, [&] { ++errors; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(errors, 0);
}

TEST(RunWithTimeout, ErrorFunctionRunsOnceOnTheWatcherWhileTheFunctionStillRuns)
{
    // Zero and negative time-outs count as already elapsed: the error function still runs, and
    // only once.
    for (const int timeout : {20, 0, -5})
    {
        Record calls;
        Utils::RunWithTimeout(
            [&] {
                // Outlasts the time-out: returns only after the error report.
                EXPECT_TRUE(calls.WaitForSize(1));
                calls.Add("fn done");
            },
            timeout, [&] { calls.Add("error on " + Platform::Thread::GetCurrentThreadName().substr(0, 14)); });
        // Exactly two entries prove a single report. The thread name was cut to 14 characters, the
        // length of "RunWithTimeout", so what follows in the watcher's name is not compared.
        EXPECT_THAT(calls.Entries(), ElementsAre("error on RunWithTimeout", "fn done")) << timeout;
    }
}

TEST(RunWithTimeout, ExceptionOfTheFunctionReachesTheCaller)
{
    // An exception is neither swallowed nor taken for a time-out: it leaves the call and the error
    // count stays 0.
    int errors = 0;
    EXPECT_THROW(Utils::RunWithTimeout([] { throw std::runtime_error("fn"); }, 10000, [&] { ++errors; }),
                 std::runtime_error);
    EXPECT_EQ(errors, 0);
}

TEST(WorkerThread, RunsFunctionsInOrderOnItsThread)
{
    Record record;
    auto worker = Utils::CreateWorkerThread("Worker");
    for (int i = 0; i < 5; ++i)
    {
        // i is captured by value because the function may run when the loop has already moved on.
        worker->Exec([&, i] { record.Add(std::to_string(i)); });
    }
    std::string name;
    // Queued behind the five functions, so its return also means that they have run. That is why
    // record and name can be read below without further waiting.
    EXPECT_TRUE(worker->ExecSync([&] { name = Platform::Thread::GetCurrentThreadName(); }, 0xFFFFFFFF));
    EXPECT_THAT(record.Entries(), ElementsAre("0", "1", "2", "3", "4"));
    EXPECT_EQ(name, "Worker/" + Platform::Thread::GetCurrentThreadName());
}

TEST(WorkerThread, ExecSyncOnTheWorkerRunsInline)
{
    auto worker = Utils::CreateWorkerThread("Inline");
    Record record;
    worker->ExecSync(
        [&] {
            // Queued first but run last: the worker is still busy with the enclosing function and
            // cannot take the next one from its queue.
            worker->Exec([&] { record.Add("queued"); });
            // Runs at once on the calling thread, so even a time-out of 0 succeeds. Waiting for
            // the queue here would mean the worker waiting for itself.
            EXPECT_TRUE(worker->ExecSync([&] { record.Add("inline"); }, 0));
        },
        0xFFFFFFFF);
    // The outer ExecSync() may return before the "queued" function has run, hence the wait.
    ASSERT_TRUE(record.WaitForSize(2));
    EXPECT_THAT(record.Entries(), ElementsAre("inline", "queued"));
}

TEST(WorkerThread, TimedOutExecSyncStillRunsInOrder)
{
    auto worker = Utils::CreateWorkerThread("Late");
    std::mutex blocker;
    std::unique_lock<std::mutex> hold(blocker);
    Record record;
    // Holds the worker on the mutex that this test has locked, so nothing queued later can start
    // before hold.unlock().
    worker->Exec([&] { std::lock_guard<std::mutex> wait(blocker); });
    // False only says that the caller stopped waiting. The function stays in its place in the
    // queue and runs later, so what it captures by reference must outlive the call.
    EXPECT_FALSE(worker->ExecSync([&] { record.Add("late"); }, 10));
    worker->Exec([&] { record.Add("after"); });
    hold.unlock();
    ASSERT_TRUE(record.WaitForSize(2));
    EXPECT_THAT(record.Entries(), ElementsAre("late", "after"));
}

TEST(WorkerThread, DestructionRunsEverythingQueuedBefore)
{
    Record record;
    std::mutex blocker;
    std::unique_lock<std::mutex> hold(blocker);
    // Declared after record and blocker, so that an early exit from the test destroys the worker
    // before the objects its functions use.
    auto worker = Utils::CreateWorkerThread("Ending");
    worker->Exec([&] { std::lock_guard<std::mutex> wait(blocker); });
    for (int i = 0; i < 3; ++i)
    {
        worker->Exec([&, i] { record.Add(std::to_string(i)); });
    }
    // Must come before the reset: the destruction waits for the queue, and its first function
    // waits for this mutex.
    hold.unlock();
    worker.reset();
    EXPECT_THAT(record.Entries(), ElementsAre("0", "1", "2"));
}

TEST(WorkerThread, BackgroundWorkerRunsFunctions)
{
    Record record;
    // The 16 characters kept are the length of "UtilsBackThread/"; what follows the slash is not
    // compared.
    Utils::ExecOnBackgroundThread([&] { record.Add(Platform::Thread::GetCurrentThreadName().substr(0, 16)); });
    ASSERT_TRUE(record.WaitForSize(1));
    EXPECT_THAT(record.Entries(), ElementsAre("UtilsBackThread/"));
}

TEST(MutexedQueue, GetWaitsForPutsAndTimesOut)
{
    Utils::MutexedQueue<int> queue;
    EXPECT_EQ(queue.Get(0), boost::none);
    EXPECT_EQ(queue.Get(10), boost::none);
    queue.Put(1);
    queue.Put(2);
    EXPECT_EQ(queue.Get(0), boost::optional<int>(1));
    // This put may land before or after the next Get(). Either way 2 comes out first, because it
    // was queued earlier, and only the last Get() may have to wait for 3.
    std::thread producer([&] { queue.Put(3); });
    EXPECT_EQ(queue.Get(0xFFFFFFFF), boost::optional<int>(2));
    EXPECT_EQ(queue.Get(0xFFFFFFFF), boost::optional<int>(3));
    producer.join();
}

// A watchdog destroyed within its time-out: its thread, there while it was
// armed, has ended when the destruction returns, so its function never ran
// and never can.
TEST(RaiiWatchdog, DestroyedInTimeHasNoEffect)
{
    // Looks for the watchdog's thread by name in the text that lists the threads, so the test
    // needs no access to the watchdog's inside.
    const auto watchdogThreads = [] {
        return Utils::ThreadNames::Instance().Info(false).find("RaiiWatchdog/") != std::string::npos;
    };
    // A time-out of -1 is not expected to fire here, unlike in RunWithTimeout, where -5 counts as
    // elapsed.
    for (const int timeout : {10000, -1})
    {
        SCOPED_TRACE(timeout);
        // Atomic because the function, if it ran, would write from the watchdog's thread while
        // this one reads.
        std::atomic<bool> fired{false};
        {
            Utils::RaiiWatchdog watchdog(timeout, [&] { fired = true; });
            EXPECT_TRUE(watchdogThreads());
        }
        EXPECT_FALSE(watchdogThreads()) << Utils::ThreadNames::Instance().Info(false);
        EXPECT_FALSE(fired);
    }
}

TEST(WorkerThreadDeath, MisuseAndTimeOutsAreFatal)
{
    TestSupport::ExpectDeaths({
        {"empty thread function", [] { Utils::CreateThreadRunFn(boost::function<void()>()); }, SIGTERM, Fatal("fn")},
        {"empty function with a watcher", [] { Utils::RunWithTimeout(boost::function<void()>(), 10, [] {}); },
         SIGTERM, Fatal("fn")},
        {"time-out without an error function",
         [] {
             // The function must still be running when the time-out of 0 elapses, or the missing
             // error function would never be needed.
             Utils::RunWithTimeout(
                 [] { TestSupport::WaitToBeEnded(); },
                 0, boost::function<void()>());
         },
         SIGTERM, Fatal("onError")},
        {"empty function queued", [] { Utils::CreateWorkerThread("Empty")->Exec(boost::function<void()>()); },
         SIGTERM, Fatal("f")},
        {"exit function runs when the function throws",
         [] {
             // The exit function writes to stderr because the case is judged by the child's
             // output; an entry in the child's memory would not reach the parent. Its line has to
             // come before the report of the exception.
             auto owner = Utils::CreateThreadRunFn([] { throw std::runtime_error("thrown"); }, "Throws",
                                                   [] { fprintf(stderr, "exit ran\n"); });
         },
         SIGTERM, TestSupport::ContainsInOrder({"exit ran\n", "thrown"})},
        {"watchdog outlived",
         [] {
             // Reporting the time-out does not save the process: the function runs first, then the
             // failure ends it.
             Utils::RaiiWatchdog watchdog(10, [] { fprintf(stderr, "timeout ran\n"); });
             TestSupport::WaitToBeEnded();
         },
         SIGTERM, TestSupport::ContainsInOrder({"timeout ran\n", ">>>\nRaiiWatchdog failed!\n<<<\n"})},
        {"watchdog outlived without a function",
         [] {
             // Without a function the time-out is just as fatal, but fails on a different check
             // and so with another message.
             Utils::RaiiWatchdog watchdog(10, boost::function<void()>());
             TestSupport::WaitToBeEnded();
         },
         SIGTERM, Fatal("onTimeoutFn && \"Timeout in RaiiWatchdog\"")},
    });
}
