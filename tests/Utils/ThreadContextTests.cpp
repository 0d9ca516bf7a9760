// Utils::ThreadContext: running functions on another thread through a run
// function, asynchronously and blocking; handle lifetimes; the deadlock
// detector.

#include "Platform/PlatformThread.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadSyncEvent.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Utils::ThreadContext;
    using Utils::ThreadSyncEvent;
    using ThreadID = ThreadContext::ThreadID;

    // A named thread that runs queued functions in order until it is
    // destroyed. An exception from a function is counted, not fatal.
    class QueueThread : private Platform::Thread
    {
    public:
        explicit QueueThread(const std::string& name) : Platform::Thread(name)
        {
            // Started in the constructor's body, when the mutex, queue and stop flag are already
            // initialised, because run() uses them at once.
            start(NormalPriority);
        }

        ~QueueThread() override
        {
            // The stop request goes through the queue like any other function, so everything
            // posted earlier still runs first. The wait then keeps the members alive until run()
            // has returned.
            Post([this] { m_stop = true; });
            wait();
        }

        // The delay is only recorded, never honoured: functions run at once, in posting order.
        // Each post adds an entry to the delays, including those made by Id(), Drain() and the
        // destructor.
        void Post(const boost::function<void()>& fn, int delay = 0)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(fn);
            m_delays.push_back(delay);
            m_wake.notify_one();
        }

        ThreadContext::RunFn RunFn()
        {
            // Captures a bare pointer to this object, so the thread must outlive every use of the
            // returned function. The tests therefore declare the thread before its contexts.
            return [this](const boost::function<void()>& fn, int delay) { Post(fn, delay); };
        }

        // The thread's id, learnt from the thread itself.
        ThreadID Id()
        {
            // The promise can live on the stack because the caller blocks until the posted
            // function has set it. Calling this from the queue thread itself would wait forever,
            // and the same goes for Drain().
            std::promise<ThreadID> id;
            Post([&id] { id.set_value(Platform::GetCurrentThreadID()); });
            return id.get_future().get();
        }

        // Runs everything posted before, then returns.
        void Drain()
        {
            std::promise<void> done;
            // Functions run in posting order, so once this one runs, all those queued before it
            // have finished or thrown.
            Post([&done] { done.set_value(); });
            done.get_future().wait();
        }

        std::vector<int> Delays()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_delays;
        }

        int Exceptions()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_exceptions;
        }

        using Platform::Thread::getName;

    private:
        void run() override
        {
            while (!m_stop)
            {
                boost::function<void()> fn;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    // The condition covers both a spurious wake-up and a function posted before
                    // the wait began, whose notification nobody heard.
                    m_wake.wait(lock, [this] { return !m_queue.empty(); });
                    fn = m_queue.front();
                    m_queue.pop_front();
                }
                try
                {
                    // Runs with the mutex released, so the function may post to this same thread
                    // and other threads can go on queueing meanwhile.
                    fn();
                }
                catch (const std::exception&)
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_exceptions;
                }
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::deque<boost::function<void()>> m_queue;
        std::vector<int> m_delays;
        int m_exceptions = 0;
        bool m_stop = false;   // only the thread itself touches it
    };

    // A gate that holds a queue thread until it is opened.
    class Gate
    {
    public:
        explicit Gate(QueueThread& thread)
        {
            // A boost::function must be copyable, and a plain future is not, hence the shared one.
            // The thread stays inside this function, so whatever is posted later remains queued.
            thread.Post([opened = m_open.get_future().share()] { opened.wait(); });
        }
        // May be called once at most: a second set_value on the same promise throws.
        void Open() { m_open.set_value(); }

    private:
        // Destroying an unopened gate also releases the thread, since a broken promise makes its
        // future ready. A gate declared after its thread therefore cannot hang that thread's
        // destructor.
        std::promise<void> m_open;
    };

    // Makes an id that belongs to no real thread, for feeding the detector directly. It shows up
    // in the messages as the plain number: FakeId(1001) reads 1001.
    ThreadID FakeId(std::uintptr_t value)
    {
        return reinterpret_cast<ThreadID>(value);
    }
}

TEST(ThreadContext, TargetThreadFromEachConstructor)
{
    QueueThread worker("Worker");
    const ThreadID workerId = worker.Id();
    // The explicit id wins over the true before it: this handle is not current here, although the
    // same true without an id binds the next one to the constructing thread.
    const ThreadContext given(worker.RunFn(), true, workerId);
    const ThreadContext current(worker.RunFn(), true);
    // With false and no id, the constructor runs a function on the worker to learn its id, so the
    // worker must already be taking calls.
    const ThreadContext asked(worker.RunFn(), false);

    const struct
    {
        const char* name;
        const ThreadContext& context;
        bool currentHere;
    } cases[] = {
        {"given id", given, false},
        {"current thread", current, true},
        {"asked from the run function", asked, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.context.IsCurrent(), c.currentHere);
        bool currentThere = !c.currentHere;
        // The handle bound to this thread is left out, because its run function queues on the
        // worker, which is not its target.
        if (!c.currentHere)
        {
            c.context.RunSync([&] { currentThere = c.context.IsCurrent(); }, 10000);
            EXPECT_TRUE(currentThere);
        }
    }
}

TEST(ThreadContext, RunAsyncQueuesOnTargetWithDelay)
{
    QueueThread worker("Worker");
    const ThreadID workerId = worker.Id();
    const ThreadContext context(worker.RunFn(), false);

    ThreadID ranOn = nullptr;
    context.RunAsync([&] { ranOn = Platform::GetCurrentThreadID(); }, 250);
    // The asynchronous call writes to a local by reference, so it must have finished before the
    // local is read or goes out of scope.
    worker.Drain();
    EXPECT_EQ(ranOn, workerId);
    // The last recorded delay is the 0 posted by Drain(), so the 250 sits one before it, however
    // many posts the setup made.
    EXPECT_EQ(worker.Delays().at(worker.Delays().size() - 2), 250);
}

TEST(ThreadContext, RunSyncReturnsAfterFunctionRanOnTarget)
{
    QueueThread worker("Worker");
    const ThreadID workerId = worker.Id();
    const ThreadContext context(worker.RunFn(), false);

    // Repeating the call shows that a finished wait is forgotten: if one were left behind, the
    // next round would be refused as a duplicate.
    for (int round = 0; round < 3; ++round)
    {
        ThreadID ranOn = nullptr;
        context.RunSync([&] { ranOn = Platform::GetCurrentThreadID(); }, ThreadSyncEvent::Infinite);
        EXPECT_EQ(ranOn, workerId);
    }
}

TEST(ThreadContext, RunSyncOnTargetRunsInlineWhileCallerIsBlocked)
{
    QueueThread worker("Worker");
    const ThreadContext context(worker.RunFn(), false);

    bool inner = false;
    // This function already occupies the worker. If the nested call were queued, it could not
    // start until this one returned, and would time out instead of setting the flag.
    context.RunSync([&] {
        // Another call into this thread is blocked on us right now.
        context.RunSync([&] { inner = true; }, 10000);
    }, 10000);
    EXPECT_TRUE(inner);
}

TEST(ThreadContext, ExceptionOnTargetReleasesCaller)
{
    QueueThread worker("Worker");
    const ThreadContext context(worker.RunFn(), false);

    // The exception stays on the target, where the queue thread counts it. The caller's RunSync
    // returns normally.
    context.RunSync([] { throw std::runtime_error("fails on the target"); }, 10000);
    // The caller may be released before the worker has counted the exception, so the count is read
    // only after a later function has run.
    worker.Drain();
    EXPECT_EQ(worker.Exceptions(), 1);
    // The wait was taken out of the detector: the same call is accepted again.
    bool ran = false;
    context.RunSync([&] { ran = true; }, 10000);
    EXPECT_TRUE(ran);
}

// A call that never runs on its thread releases the caller with an exception
// (the run function's own when queueing fails, CallNotRun when the call is
// dropped unrun) and leaves no wait behind in the detector.
TEST(ThreadContext, UndeliveredBlockingCallRaisesToCaller)
{
    // Only lends an id that differs from the calling thread's. The handles below use their own run
    // functions, so no blocking call ever reaches this worker.
    QueueThread worker("Worker");
    const ThreadID workerId = worker.Id();
    const auto expectRefusal = [](const ThreadContext& context, const boost::function<void()>& fn) {
        EXPECT_THROW(context.RunSync(fn, 10000), std::runtime_error);
    };
    const auto expectNotRun = [](const ThreadContext& context, const boost::function<void()>& fn) {
        EXPECT_THROW(context.RunSync(fn, 10000), ThreadContext::CallNotRun);
    };
    const struct
    {
        const char* name;
        ThreadContext::RunFn runFn;
        std::function<void(const ThreadContext&, const boost::function<void()>&)> expectFailure;
    } cases[] = {
        {"dropped", [](const boost::function<void()>&, int) {}, expectNotRun},
        {"refused", [](const boost::function<void()>&, int) { throw std::runtime_error("not running"); },
         expectRefusal},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The id is passed in because a handle without one would have to ask through this same run
        // function, and construction would already fail.
        const ThreadContext context(c.runFn, false, workerId);
        // The second round must fail in the same way as the first. A wait left in the detector
        // would turn it into a fatal duplicate.
        for (int round = 0; round < 2; ++round)
        {
            bool ran = false;
            c.expectFailure(context, [&] { ran = true; });
            EXPECT_FALSE(ran);
        }
    }
}

// A handle whose thread drops every call cannot learn that thread's id.
TEST(ThreadContext, AskingTheIdOfAThreadThatRunsNothingRaises)
{
    EXPECT_THROW(ThreadContext([](const boost::function<void()>&, int) {}, false), ThreadContext::CallNotRun);
}

TEST(ThreadContext, DestroyedHandleCancelsItsQueuedCalls)
{
    QueueThread worker("Worker");
    const ThreadID workerId = worker.Id();

    bool byDestroyed = false;
    bool byCopy = false;
    // Holds the worker, so both asynchronous calls are still queued when the handle is destroyed.
    Gate gate(worker);
    {
        // The id has to be given here: asking the worker for it would wait behind the gate, which
        // opens only further down.
        auto handle = std::make_unique<ThreadContext>(worker.RunFn(), false, workerId);
        // A copy cancels nothing when the original dies: its own queued calls stay valid as long
        // as the copy itself lives.
        const ThreadContext copy(*handle);
        handle->RunAsync([&] { byDestroyed = true; }, 0);
        copy.RunAsync([&] { byCopy = true; }, 0);
        // Must come before the gate opens, or the worker could run the call before it is
        // cancelled.
        handle.reset();
        gate.Open();
        // Queued behind both asynchronous calls, so when it returns each of them has had its turn
        // and the flags can be checked.
        copy.RunSync([] {}, 10000);
    }
    EXPECT_FALSE(byDestroyed);
    EXPECT_TRUE(byCopy);
}

namespace
{
    TestSupport::StderrMatcher Assertion(const std::string& text)
    {
        return TestSupport::ContainsInOrder({">>>\n" + text + "\n<<<"});
    }
}

TEST(ThreadContextDeathTest, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"empty run function", [] { ThreadContext context(ThreadContext::RunFn(), true); }, SIGTERM,
         Assertion("runInThreadFn")},
        {"empty async function",
         [] {
             QueueThread worker("Worker");
             ThreadContext(worker.RunFn(), true).RunAsync(boost::function<void()>(), 0);
         },
         SIGTERM, Assertion("fn")},
        {"empty blocking function",
         [] {
             QueueThread worker("Worker");
             ThreadContext(worker.RunFn(), false).RunSync(boost::function<void()>(), 0);
         },
         SIGTERM, Assertion("fn")},
        {"blocking call times out",
         [] {
             QueueThread worker("Worker");
             const ThreadContext context(worker.RunFn(), false);
             // Never opened, so the empty function cannot start within the timeout of 50. A
             // timeout ends the process and is not reported to the caller.
             Gate gate(worker);
             context.RunSync([] {}, 50);
         },
         SIGTERM, Assertion("event->Wait(timeout)")},
    });
}

TEST(ThreadContextDeathTest, DetectorRefusals)
{
    TestSupport::ExpectDeaths({
        // Threads without a registered name are shown by their id alone.
        {"duplicate",
         [] {
             // Dropping the returned function does not remove the wait, only calling it does. The
             // entry therefore still stands when the next line registers the same pair.
             ThreadContext::RegisterBlock(FakeId(1001), FakeId(1002));
             ThreadContext::RegisterBlock(FakeId(1001), FakeId(1002));
         },
         SIGTERM, Assertion("duplicate; 1001 -> 1002")},
        {"reverse",
         [] {
             ThreadContext::RegisterBlock(FakeId(1001), FakeId(1002));
             // Thread 1001 already waits for 1002, so this wait would close a cycle of two.
             ThreadContext::RegisterBlock(FakeId(1002), FakeId(1001));
         },
         SIGTERM, Assertion("Deadlock detected; 1002 -> 1001")},
        {"removed twice",
         [] {
             const boost::function<void()> remove = ThreadContext::RegisterBlock(FakeId(1001), FakeId(1002));
             remove();
             // The first call took the entry out, so the second finds nothing to remove, which is
             // fatal.
             remove();
         },
         SIGTERM, Assertion("i >= 0")},
    });
}

// A removed wait leaves the detector: the same wait, or the reverse one, may
// be entered again, and the detector then holds exactly that one (the next
// refusal names it).
TEST(ThreadContextDeathTest, RemovedWaitsLeaveTheDetector)
{
    TestSupport::ExpectDeaths({
        {"the reverse wait",
         [] {
             // The trailing parentheses call the returned function at once, so this wait is
             // entered and removed in one statement.
             ThreadContext::RegisterBlock(FakeId(2001), FakeId(2002))();
             ThreadContext::RegisterBlock(FakeId(2002), FakeId(2001));
             ThreadContext::RegisterBlock(FakeId(2002), FakeId(2001));
         },
         SIGTERM, Assertion("duplicate; 2002 -> 2001")},
        {"the same wait",
         [] {
             ThreadContext::RegisterBlock(FakeId(2001), FakeId(2002))();
             ThreadContext::RegisterBlock(FakeId(2002), FakeId(2001))();
             // Accepted because both earlier waits are gone. It is then the only entry, which the
             // refusal of its reverse on the next line proves.
             ThreadContext::RegisterBlock(FakeId(2001), FakeId(2002));
             ThreadContext::RegisterBlock(FakeId(2002), FakeId(2001));
         },
         SIGTERM, Assertion("Deadlock detected; 2002 -> 2001")},
    });
}

// A blocks in a call into B; the function running on B calls into A: B's call
// is refused, B described first.
TEST(ThreadContextDeathTest, TwoThreadCycleIsDetected)
{
    const auto scenario = [] {
        QueueThread a("CycleA");
        QueueThread b("CycleB");
        const ThreadContext toA(a.RunFn(), false);
        const ThreadContext toB(b.RunFn(), false);
        // Never fulfilled, so the main thread blocks here and keeps the queues and handles alive
        // until the assertion on another thread ends the process.
        std::promise<void> never;
        // CycleA registers its wait for CycleB and blocks, then the function on CycleB tries to
        // register the reverse. Both timeouts are infinite, so only the detector can end this.
        a.Post([&] { toB.RunSync([&] { toA.RunSync([] {}, ThreadSyncEvent::Infinite); }, ThreadSyncEvent::Infinite); });
        never.get_future().wait();
    };
    // The ids differ from run to run, so only the fixed pieces around them are matched, in order.
    TestSupport::ExpectDeath(scenario, SIGTERM,
                             TestSupport::ContainsInOrder({">>>\nDeadlock detected; CycleB/", " (", ") -> CycleA/",
                                                           " (", ")\n<<<"}));
}

// A -> B -> C -> A is not detected: the last call just times out.
TEST(ThreadContextDeathTest, ThreeThreadCycleIsNotDetected)
{
    const auto scenario = [] {
        QueueThread a("A");
        QueueThread b("B");
        QueueThread c("C");
        const ThreadContext toA(a.RunFn(), false);
        const ThreadContext toB(b.RunFn(), false);
        const ThreadContext toC(c.RunFn(), false);
        std::promise<void> never;
        a.Post([&] {
            toB.RunSync([&] {
                // The waits are A to B, B to C and C to A. None is the direct reverse of another,
                // so all three are accepted. Only the innermost has a finite timeout, 200, so it
                // is the one that fails.
                toC.RunSync([&] { toA.RunSync([] {}, 200); }, ThreadSyncEvent::Infinite);
            }, ThreadSyncEvent::Infinite);
        });
        never.get_future().wait();
    };
    TestSupport::ExpectDeath(scenario, SIGTERM, Assertion("event->Wait(timeout)"));
}
