// The task pool of a message thread: at most three workers, tasks beyond
// that wait in order, removal of a destroyed object's tasks, error hooks,
// and stopping workers that are busy.

#include "iCoreTestKit.h"

#include "iCore/ThreadPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <stdexcept>
#include <thread>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    // Latches the test opens to let a task finish.
    class Gates
    {
    public:
        // Test and worker may ask for the same gate in either order, so whoever comes first
        // creates it. The returned reference outlives the lock because std::map never moves its
        // elements.
        Latch& operator[](const std::string& name)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Latch& latch = m_latches[name];
            if (m_allOpen)
            {
                // Without this, a task that reaches its gate only after OpenAll would wait at a
                // latch nobody opens again.
                latch.Open();
            }
            return latch;
        }
        // Also those asked for later.
        void OpenAll()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_allOpen = true;
            for (auto& [name, latch] : m_latches)
            {
                latch.Open();
            }
        }

    private:
        // Guards the map and the flag only. Waiting happens on the returned latch after the lock
        // is released, so a blocked task does not stop the test from opening gates.
        std::mutex m_mutex;
        std::map<std::string, Latch> m_latches;
        bool m_allOpen = false;
    };

    // Records its start, waits at its gate (when it has one), records its end.
    class GatedTask : public RecordingMsg
    {
    public:
        // The base is initialised first and reads the name while it is still intact; only then is
        // it moved into the member.
        GatedTask(iCore::MsgObjectBase* destination, Journal& journal, std::string name, Gates* gates)
            : RecordingMsg(destination, journal, name), m_journal(journal), m_name(std::move(name)), m_gates(gates)
        {
        }
        void Execute() override
        {
            m_journal.Add("start " + m_name);
            if (m_gates != nullptr)
            {
                // A failed ASSERT returns from Execute, so a wait that fails leaves the "start"
                // entry without a "run" entry.
                ASSERT_TRUE((*m_gates)[m_name].Wait());
            }
            RecordingMsg::Execute();
        }

    private:
        Journal& m_journal;
        std::string m_name;
        // Null means the task has no gate and runs straight through.
        Gates* m_gates;
    };

    class ThrowingTask : public RecordingMsg
    {
    public:
        using RecordingMsg::RecordingMsg;
        void Execute() override { throw std::runtime_error("task failed"); }
    };

    class Hook : public iCore::IMsgProcessorErrorHook, public Utils::SafeRefServer
    {
    public:
        void OnMsgException(const std::exception& e, iCore::MsgBase*, bool& handled) override
        {
            journal.Add(e.what());
            handled = true;
        }
        Utils::SafeRef<iCore::IMsgProcessorErrorHook> Ref() { return {this, this}; }
        Journal journal;
    };

    // Tasks keep references to the journal and the gates, so both are declared before the pool and
    // outlive it. The thread comes before the objects because they are made on it.
    struct PoolRig
    {
        PoolRig() : thread(MakeThread("Pool")), object(MakeObject(*thread)), other(MakeObject(*thread)) {}
        // The order matters: opening the gates frees workers still blocked, for instance after a
        // failed ASSERT, then the pool goes, and only then the objects its tasks point to. A test
        // may have reset the pool already; resetting it again does nothing.
        ~PoolRig()
        {
            gates.OpenAll();
            pool.reset();
            DestroyOn(*thread, object);
            DestroyOn(*thread, other);
        }

        void Schedule(const std::string& name, bool gated = true, TestObject* target = nullptr)
        {
            pool->Schedule(new GatedTask(target != nullptr ? target : object.get(), journal, name,
                                         gated ? &gates : nullptr));
        }

        // Compares whole entries in a snapshot of the journal, so a task that is still waiting, or
        // was dropped, gives false.
        bool Started(const std::string& name)
        {
            const auto entries = journal.Entries();
            return std::find(entries.begin(), entries.end(), "start " + name) != entries.end();
        }

        Journal journal;
        Gates gates;
        std::unique_ptr<iCore::MsgThread> thread;
        std::unique_ptr<TestObject> object;
        std::unique_ptr<TestObject> other;
        std::unique_ptr<iCore::ThreadPool> pool =
            std::make_unique<iCore::ThreadPool>(iCore::ThreadPool::DefaultThreadLimit, Platform::Thread::NormalPriority);
    };
}

TEST(ThreadPool, AtMostThreeWorkersAndTheRestWaitsInOrder)
{
    PoolRig rig;
    for (const char* name : {"t1", "t2", "t3", "t4", "t5"})
    {
        rig.Schedule(name);
    }
    // A gated task writes one entry before it blocks, so three entries mean that three tasks are
    // held at their gates.
    ASSERT_TRUE(rig.journal.WaitForSize(3));
    EXPECT_EQ(rig.pool->WorkerCount(), 3);
    EXPECT_EQ(rig.pool->WaitingTaskCount(), 2);
    EXPECT_FALSE(rig.Started("t4"));

    // The first worker to finish takes the first waiting task.
    rig.gates["t2"].Open();
    ASSERT_TRUE(rig.journal.WaitForSize(6));   // run t2, delete t2, start t4
    EXPECT_EQ(rig.journal.Entries().back(), "start t4");
    EXPECT_FALSE(rig.Started("t5"));
    rig.gates["t4"].Open();
    ASSERT_TRUE(rig.journal.WaitForSize(9));
    // t1 and t3 are still held, so nothing else can write after t4's "run" and "delete" and the
    // start of t5.
    EXPECT_EQ(rig.journal.Entries().back(), "start t5");

    rig.gates.OpenAll();
    // Five tasks with three entries each: start, run and delete.
    ASSERT_TRUE(rig.journal.WaitForSize(15));
    EXPECT_EQ(rig.pool->WorkerCount(), 3);
    EXPECT_EQ(rig.pool->WaitingTaskCount(), 0);
}

// A worker that ran out of tasks takes one scheduled while it was finishing.
TEST(ThreadPool, IdleWorkersTakeNewTasks)
{
    PoolRig rig;
    for (int round = 0; round < 50; ++round)
    {
        const std::string name = "r" + std::to_string(round);
        rig.Schedule(name, false);
        // Each round adds start, run and delete, so round 0 waits for 3 entries and round 49 for
        // 150. The next task is scheduled right after the "delete" entry, when the worker may not
        // be idle yet.
        ASSERT_TRUE(rig.journal.WaitForSize(static_cast<std::size_t>(3 * (round + 1))));
    }
    EXPECT_LE(rig.pool->WorkerCount(), 3);
}

TEST(ThreadPool, RemovingAnObjectsTasksDeletesThoseWaiting)
{
    PoolRig rig;
    for (const char* name : {"b1", "b2", "b3"})
    {
        rig.Schedule(name);
    }
    ASSERT_TRUE(rig.journal.WaitForSize(3));
    // Ungated, yet it cannot start: all three workers are held by b1 to b3.
    rig.Schedule("mine 1", false);
    rig.Schedule("other", false, rig.other.get());
    rig.Schedule("mine 2", false);
    rig.pool->RemoveTasksFor(rig.object.get());
    EXPECT_EQ(rig.pool->WaitingTaskCount(), 1);
    const auto entries = rig.journal.Entries();
    // Skips the three starts, whose order is not fixed. The snapshot is taken without waiting, so
    // the deletions must be done when RemoveTasksFor returns; the running tasks of the same object
    // are left alone.
    EXPECT_THAT(std::vector<std::string>(entries.begin() + 3, entries.end()), ElementsAre("delete mine 1", "delete mine 2"));
    rig.gates.OpenAll();
    // 3 starts, 2 deletions, run and delete for each of b1 to b3, and 3 entries for "other": 14 in
    // all.
    ASSERT_TRUE(rig.journal.WaitForSize(3 + 2 + 6 + 3));
    EXPECT_TRUE(rig.Started("other"));
}

TEST(ThreadPool, DestroyingThePoolStopsBusyWorkersAndDropsWaitingTasks)
{
    PoolRig rig;
    for (const char* name : {"b1", "b2", "b3", "waiting"})
    {
        rig.Schedule(name);
    }
    ASSERT_TRUE(rig.journal.WaitForSize(3));
    // Resetting a unique_ptr empties it before the pool is deleted, so the address is taken
    // beforehand for the polling below.
    iCore::ThreadPool* const pool = rig.pool.get();
    // Runs on a separate thread because this one must still open the gates at which the workers
    // are blocked.
    std::thread destroyer([&] { rig.pool.reset(); });
    // The workers are told to stop before the pool lets them go.
    ASSERT_TRUE(TestSupport::WaitUntil([pool] { return pool->WorkerCount() == 0; }));
    // Opened only after the count has dropped to zero; earlier, a worker that finished could still
    // have taken "waiting".
    rig.gates["b1"].Open();
    rig.gates["b2"].Open();
    rig.gates["b3"].Open();
    destroyer.join();
    EXPECT_FALSE(rig.Started("waiting"));
    const auto entries = rig.journal.Entries();
    // Exactly one entry shows that the dropped task was neither leaked nor deleted twice.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "delete waiting"), 1);
}

TEST(ThreadPool, ErrorHookSeesWhatTasksThrow)
{
    PoolRig rig;
    Hook hook;
    rig.pool->SetErrorHook(hook.Ref());
    rig.pool->Schedule(new ThrowingTask(rig.object.get(), rig.journal, "throws"));
    ASSERT_TRUE(hook.journal.WaitForSize(1));
    EXPECT_THAT(hook.journal.Entries(), ElementsAre("task failed"));
    // The hook is declared after the rig and so is destroyed before it; the pool has to end while
    // the hook still exists.
    rig.pool.reset();
}

// A task handed to a message thread runs on one of its pool's workers. Its
// destination lives on another thread, which outlives the pool's workers: a
// worker releases the task's reference to it only after the task ran.
TEST(ThreadPool, TasksOfAMessageThreadRunOnItsWorkers)
{
    auto destinationThread = MakeThread("Destination");
    auto destination = MakeObject(*destinationThread);
    auto thread = MakeThread("Tasks");
    Journal journal;
    Latch ran;
    // Starts as true so that the final check passes only if the task really wrote false.
    bool onMessageThread = true;
    struct OffThreadTask : RecordingMsg
    {
        OffThreadTask(iCore::MsgThread& t, TestObject* o, Journal& j, Latch& l, bool& onThread)
            : RecordingMsg(o, j, "task"), thread(t), latch(l), onMessageThread(onThread)
        {
        }
        void Execute() override
        {
            RecordingMsg::Execute();
            onMessageThread = thread.InCurrentThreadContext();
            // Opened last, so the flag is already written when the test wakes. The "delete" entry
            // may come later, which is why the journal is compared only after the thread is gone.
            latch.Open();
        }
        iCore::MsgThread& thread;
        Latch& latch;
        bool& onMessageThread;
    };
    thread->PutTask(new OffThreadTask(*thread, destination.get(), journal, ran, onMessageThread));
    ASSERT_TRUE(ran.Wait());
    EXPECT_FALSE(onMessageThread);
    // Joins the pool's workers.
    thread.reset();
    EXPECT_THAT(journal.Entries(), ElementsAre("run task", "delete task"));
    DestroyOn(*destinationThread, destination);
}

TEST(ThreadPoolDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"task for a thread that is not running",
         [] {
             iCore::MsgThread idle("Idle", Platform::Thread::NormalPriority, false);
             // The expected message names the running check, so that check must fire before the
             // null task matters.
             idle.PutTask(nullptr);
         },
         SIGTERM, FatalWith("IsRunning()")},
        {"null task",
         [] {
             iCore::ThreadPool pool(3, Platform::Thread::NormalPriority);
             pool.Schedule(nullptr);
         },
         SIGTERM, FatalWith("pTask")},
    });
}
