// The message thread: the order in which posts run (own thread, other
// threads, the yield after four messages), stopping and joining, the end of
// the run, the queue report, the registry of running threads.

#include "iCoreTestKit.h"

#include "Support/DeathTest.h"
#include "Utils/VirtualInvoke.h"
#include "iCore/MsgMemory.h"
#include "iCore/MsgThreadMonitor.h"
#include "iCore/MsgThreadRegistry.h"
#include "iCore/MsgTimer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <csignal>
#include <set>
#include <sstream>
#include <thread>

using namespace iCoreTest;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
    // Records when the last copy of what holds it goes.
    class Sentinel
    {
    public:
        Sentinel(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
        ~Sentinel() { m_journal.Add("free " + m_name); }

    private:
        Journal& m_journal;
        std::string m_name;
    };
}

TEST(MsgThreadOrder, PostsFromTheThreadRunInOrderAfterWhatIsQueued)
{
    auto thread = MakeThread("Order");
    auto object = MakeObject(*thread);
    Journal journal;

    RunOn(*thread, [&] {
        object->PutFunctor([&] {
            journal.Add("m1");
            // Goes behind m2 and m3, and runs in the same pass.
            object->PutFunctor([&] { journal.Add("m4"); });
        });
        object->PutFunctor([&] { journal.Add("m2"); });
        object->PutFunctor([&] { journal.Add("m3"); });
    });
    ASSERT_TRUE(journal.WaitForSize(4));
    EXPECT_THAT(journal.Entries(), ElementsAre("m1", "m2", "m3", "m4"));
    DestroyOn(*thread, object);
}

TEST(MsgThreadOrder, PostsFromOneOtherThreadRunInOrder)
{
    auto thread = MakeThread("Order");
    auto object = MakeObject(*thread);
    Journal journal;
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i)
    {
        const std::string name = "p" + std::to_string(i);
        expected.push_back(name);
        object->PutFunctor([&journal, name] { journal.Add(name); });
    }
    ASSERT_TRUE(journal.WaitForSize(expected.size()));
    EXPECT_THAT(journal.Entries(), ElementsAreArray(expected));
    DestroyOn(*thread, object);
}

// A pass runs four messages before it looks at other threads' posts; from
// then on it takes them in behind its own queue as soon as one arrives. Y2,
// posted by the thread during the second message, runs before the foreign X;
// Y4, posted after the yield, runs after it.
TEST(MsgThreadOrder, PassYieldsToOtherThreadsAfterFourMessages)
{
    auto thread = MakeThread("Yield");
    auto object = MakeObject(*thread);
    Journal journal;
    Latch firstRuns;
    Latch foreignPosted;

    object->PutFunctor([&] {
        for (int i = 1; i <= 10; ++i)
        {
            object->PutFunctor([&, i] {
                journal.Add("m" + std::to_string(i));
                if (i == 1)
                {
                    firstRuns.Open();
                    ASSERT_TRUE(foreignPosted.Wait());
                }
                if (i == 2 || i == 4)
                {
                    const std::string own = "y" + std::to_string(i);
                    object->PutFunctor([&journal, own] { journal.Add(own); });
                }
            });
        }
    });

    ASSERT_TRUE(firstRuns.Wait());
    object->PutFunctor([&] { journal.Add("x"); });
    foreignPosted.Open();

    ASSERT_TRUE(journal.WaitForSize(13));
    EXPECT_THAT(journal.Entries(),
                ElementsAre("m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "y2", "x", "y4"));
    DestroyOn(*thread, object);
}

TEST(MsgThreadOrder, BreakFromAMessageLeavesTheRestUnrun)
{
    auto thread = MakeThread("Break");
    Journal journal;
    auto tracked = [&journal](const std::string& name) {
        auto sentinel = std::make_shared<Sentinel>(journal, name);
        return [&journal, name, sentinel] { journal.Add("run " + name); };
    };

    RunOn(*thread, [&] {
        iCore::MsgThreadFn(*thread, tracked("a"));
        iCore::MsgThreadFn(*thread, [&] { thread->Break(); });
        iCore::MsgThreadFn(*thread, tracked("b"));
        iCore::MsgThreadFn(*thread, tracked("c"));
    });
    thread->Wait(0, false);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_THAT(journal.Entries(), ElementsAre("run a", "free a", "free b", "free c"));
}

TEST(MsgThreadLifecycle, PostToAStoppedThreadThrowsAndLeavesTheMessage)
{
    auto thread = MakeThread("Stopped", iCore::MsgThreadRelaxed);
    TestObject object(*thread);
    thread->BreakAndWait();
    EXPECT_FALSE(thread->IsRunning());

    Journal journal;
    auto msg = std::make_unique<RecordingMsg>(&object, journal, "m");
    try
    {
        thread->PutMsg(msg.get());
        ADD_FAILURE() << "PutMsg did not throw";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(e.Msg(), NotRunningText(*thread));
    }
    // Still ours: freed here, once.
    msg.reset();
    EXPECT_THAT(journal.Entries(), ElementsAre("delete m"));
    EXPECT_THAT(ESS::ToWide(thread->getName()), testing::StartsWith(L"Stopped/"));
}

TEST(MsgThreadLifecycle, StopAndJoinOnIdleRunningAndStoppedThreads)
{
    {
        // Never started: nothing to stop or join.
        iCore::MsgThread idle("Idle", Platform::Thread::NormalPriority, false);
        idle.Break();
        idle.BreakAndWait();
        idle.BreakAndWaitFixed();
        EXPECT_FALSE(idle.IsRunning());
    }
    {
        auto thread = MakeThread("Running");
        thread->BreakAndWait();
        EXPECT_FALSE(thread->IsRunning());
        // Stopped: both return at once.
        thread->BreakAndWait();
        thread->Break();
    }
    {
        // Stopped by itself: BreakAndWaitFixed joins it; Wait ignores its time.
        auto thread = MakeThread("SelfStop");
        iCore::MsgThreadFn(*thread, [&] { thread->Break(); });
        thread->Wait(5000, false);
        EXPECT_FALSE(thread->IsRunning());
        thread->BreakAndWaitFixed();
    }
}

TEST(MsgThreadLifecycle, RegistryFindsTheRunningThread)
{
    EXPECT_EQ(iCore::CurrentMsgThreadPtr(), nullptr);
    auto a = MakeThread("A");
    auto b = MakeThread("B");
    iCore::MsgThread* seenOnA = nullptr;
    iCore::MsgThread* seenOnB = nullptr;
    RunOn(*a, [&] { seenOnA = &iCore::CurrentMsgThread(); });
    RunOn(*b, [&] { seenOnB = iCore::CurrentMsgThreadPtr(); });
    EXPECT_EQ(seenOnA, a.get());
    EXPECT_EQ(seenOnB, b.get());
    EXPECT_EQ(iCore::CurrentMsgThreadPtr(), nullptr);
}

TEST(MsgThreadLifecycle, LiveThreadCountFollowsThreads)
{
    const int before = iCore::ThreadMsgCounterChecker::ThreadCount();
    auto a = MakeThread("A");
    {
        iCore::MsgThread idle("Idle", Platform::Thread::NormalPriority, false);
        auto b = MakeThread("B");
        EXPECT_EQ(iCore::ThreadMsgCounterChecker::ThreadCount(), before + 3);
    }
    EXPECT_EQ(iCore::ThreadMsgCounterChecker::ThreadCount(), before + 1);
    a.reset();
    EXPECT_EQ(iCore::ThreadMsgCounterChecker::ThreadCount(), before);
}

// The end of the run, in order: deferred deletions, the owned objects in the
// order they were added, then (state stopped, still registered) the messages
// that never ran.
TEST(MsgThreadLifecycle, EndOfRunRunsItsStepsInOrder)
{
    auto thread = MakeThread("End");
    Journal journal;
    bool runningInStrongCall = true;
    bool registeredInStrongCall = false;
    std::wstring postInStrongCall;

    RunOn(*thread, [&] {
        new JournaledObject(*thread, iCore::MsgObject::OwnedByThread, journal, "owned 1");
        new JournaledObject(*thread, iCore::MsgObject::OwnedByThread, journal, "owned 2");
        thread->AsyncDelete(new JournaledObject(*thread, iCore::MsgObject::OwnedByCreator, journal, "deferred"));
        thread->RunStrong([&] {
            journal.Add("strong");
            runningInStrongCall = thread->IsRunning();
            registeredInStrongCall = iCore::CurrentMsgThreadPtr() == thread.get();
            try
            {
                iCore::MsgThreadFn(*thread, [] {});
            }
            catch (const ESS::Exception& e)
            {
                postInStrongCall = e.Msg();
            }
        });
        thread->Break();
    });
    thread->Wait(0, false);

    EXPECT_THAT(journal.Entries(), ElementsAre("destroy deferred", "destroy owned 1", "destroy owned 2", "strong"));
    EXPECT_FALSE(runningInStrongCall);
    EXPECT_TRUE(registeredInStrongCall);
    EXPECT_THAT(postInStrongCall, testing::HasSubstr(L"is not running"));
}

// A timer still started when the loop ends is removed with its thread, so
// the shared timer thread can end without a listed timer.
TEST(MsgThreadLifecycle, EndOfRunRemovesTheThreadsTimers)
{
    auto thread = MakeThread("Timers", iCore::MsgThreadRelaxed);
    struct Owner : TestObject
    {
        explicit Owner(iCore::MsgThread& t) : TestObject(t), timer(this, &Owner::OnTimer) {}
        void OnTimer(iCore::MsgTimerT<int>*) {}
        iCore::MsgTimerT<int> timer;
    };
    Owner owner(*thread);
    owner.timer.Start(1000000, true);
    EXPECT_TRUE(owner.timer.Enabled());
    thread->BreakAndWait();
    EXPECT_FALSE(owner.timer.Enabled());
}

// The timer lock comes before a queue's lock: the timer thread posts events
// while it holds its lock. A message freed unrun at the end of the run may
// destroy an object that owns a timer, which takes the timer lock; so
// the messages are deleted after the queue lock is released. (A run under
// the thread sanitizer reports the inverted order.)
TEST(MsgThreadLifecycle, UnrunMessagesAreFreedOutsideTheQueueLock)
{
    struct Owner : TestObject
    {
        Owner(iCore::MsgThread& t, Journal& journal)
            : TestObject(t), fired(this, &Owner::OnTimer)
        {
            this->journal = &journal;
        }
        ~Owner() override { journal->Add("owner destroyed"); }
        void OnTimer(iCore::MsgTimerT<int>*) { journal->Add("fired"); }
        iCore::MsgTimerT<int> fired;
    };

    auto thread = MakeThread("Timers");
    Journal journal;
    std::shared_ptr<Owner> owner;
    RunOn(*thread, [&] {
        owner = std::make_shared<Owner>(*thread, journal);
        // Its event is posted with the timer lock held.
        owner->fired.Start(1, false);
    });
    ASSERT_TRUE(journal.WaitForSize(1));
    RunOn(*thread, [&] {
        iCore::MsgThreadFn(*thread, [keep = std::move(owner)] {});
        thread->Break();
    });
    thread->Wait(0, false);
    EXPECT_THAT(journal.Entries(), ElementsAre("fired", "owner destroyed"));
}

// Messages posted from another thread are freed on the message thread; once
// it has run them and goes to sleep, their memory is back with the poster,
// fewer than a batch of them included.
TEST(MsgThreadLifecycle, AnIdleThreadHandsMessageMemoryBackToItsPoster)
{
    auto thread = MakeThread("Memory");
    auto object = MakeObject(*thread);
    Journal journal;
    std::set<void*> posted;
    bool reused = false;
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i)
        {
            auto* msg = new RecordingMsg(object.get(), journal, "m" + std::to_string(i));
            posted.insert(msg);
            object->PutMsgInQueue(msg);
        }
        ASSERT_TRUE(journal.WaitForSize(10));
        // Blocks of the messages' size, kept until one of the posted ones
        // comes back (the poster's free list is empty meanwhile).
        std::vector<void*> taken;
        reused = TestSupport::WaitUntil([&] {
            taken.push_back(iCore::MsgMemory::Allocate(sizeof(RecordingMsg)));
            return posted.count(taken.back()) != 0;
        });
        for (void* block : taken)
        {
            iCore::MsgMemory::Release(block);
        }
    });
    poster.join();
    EXPECT_TRUE(reused);
    DestroyOn(*thread, object);
}

TEST(MsgThreadReport, ListsTheQuickQueueWithinTheLimit)
{
    struct Case
    {
        int limit;
        int queued;
        std::vector<int> listed;   // -1 marks "(...)"
    };
    const std::vector<Case> cases = {
        {5, 9, {0, 1, 2, -1, 6, 7, 8}},
        {5, 6, {0, 1, 2, 3, 4, 5}},
        {6, 9, {0, 1, 2, -1, 6, 7, 8}},
        {1, 3, {0, -1, 2}},
        {1, 2, {0, 1}},
        {4, 0, {}},
        {INT_MAX, 4, {0, 1, 2, 3}},
        {32, 40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                  33, 34, 35, 36, 37, 38, 39}},
    };

    auto thread = MakeThread("Report");
    auto object = MakeObject(*thread);
    Journal journal;
    const std::string name = typeid(RecordingMsg).name();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", queued " << c.queued);
        std::string report;
        RunOn(*thread, [&] {
            // The thread is busy here, so the queue holds exactly these.
            for (int i = 0; i < c.queued; ++i)
            {
                thread->PutMsg(new RecordingMsg(object.get(), journal, std::to_string(i)));
            }
            thread->GetMsgQueueDebugInfo(report, c.limit);
        });
        std::string expected = "Total messages in quick queue " + std::to_string(c.queued) +
                               "\nList, from head to tail:\n";
        for (int i : c.listed)
        {
            expected += i < 0 ? std::string("(...)\n") : std::to_string(i) + ": " + name + "\n";
        }
        EXPECT_EQ(report, expected);
    }
    DestroyOn(*thread, object);
}

// The monitor writes the queue report, at most 32 messages listed, as one
// line-ended text into its file; a directory it cannot write to is refused.
TEST(MsgThreadReport, MonitorWritesTheQueueReportToItsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto thread = MakeThread("Monitor");
    auto object = MakeObject(*thread);
    Journal journal;
    std::string expected;
    bool refused = false;
    RunOn(*thread, [&] {
        for (int i = 0; i < 40; ++i)
        {
            thread->PutMsg(new RecordingMsg(object.get(), journal, std::to_string(i)));
        }
        thread->GetMsgQueueDebugInfo(expected, 32);
        iCore::MsgThreadMonitor::WriteReport(*thread, dir.path().toStdString());
        try
        {
            iCore::MsgThreadMonitor::WriteReport(*thread, dir.filePath("missing").toStdString());
        }
        catch (const ESS::Exception&)
        {
            refused = true;
        }
    });
    DestroyOn(*thread, object);

    QFile file(dir.filePath("ThreadMonitorCrushInfo.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected + "\n");
    EXPECT_THAT(expected, testing::HasSubstr("\n15: "));
    EXPECT_THAT(expected, testing::HasSubstr("(...)\n24: "));
    EXPECT_TRUE(refused);
}

TEST(MsgThreadDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"destroyed off its owner thread",
         [] {
             auto thread = MakeThread("Owner");
             std::thread([&] { thread.reset(); }).join();
         },
         SIGTERM, FatalWith("m_ownerThreadId == Platform::Thread::GetCurrentThreadID()")},
        {"started twice",
         [] {
             auto thread = MakeThread("Twice");
             thread->Run();
         },
         SIGTERM, FatalWith("m_state == StIdle")},
        {"waited on from itself",
         [] {
             auto thread = MakeThread("Self");
             RunOn(*thread, [&] { thread->Wait(0, false); });
         },
         SIGTERM, FatalWith("!InCurrentThreadContext()")},
        {"context asserted elsewhere",
         [] {
             auto thread = MakeThread("Context");
             thread->AssertContext();
         },
         SIGTERM, FatalWith("false && \"Not in thread context\"")},
        {"posted to before it started",
         [] {
             iCore::MsgThread idle("Idle", Platform::Thread::NormalPriority, false);
             idle.PutMsg(nullptr);
         },
         SIGTERM, FatalWith("m_id != 0")},
        {"current thread asked off a message thread", [] { iCore::CurrentMsgThread(); }, SIGTERM,
         FatalWith("p")},
        {"queue report with limit 0",
         [] {
             auto thread = MakeThread("Report");
             RunOn(*thread, [&] {
                 std::string text;
                 thread->GetMsgQueueDebugInfo(text, 0);
             });
         },
         SIGTERM, FatalWith("msgLimit > 0")},
        {"object outlives the loop",
         [] {
             auto thread = MakeThread("Leak");
             RunOn(*thread, [&] { new TestObject(*thread); });
             thread->BreakAndWait();
         },
         SIGTERM, FatalWith("Msg object leak: created 2 != destroyed 1")},
        {"task made without a call",
         [] { iCore::MsgThread::VirtualInvokeTask task(nullptr); },
         SIGTERM, FatalWith("pInvoke != 0")},
        {"no call handed over to run",
         [] {
             auto thread = MakeThread("NoCall");
             thread->AsyncVirtualInvoke(nullptr);
         },
         SIGTERM, FatalWith("pInvoke != 0")},
        {"task run twice",
         [] {
             iCore::MsgThread::VirtualInvokeTask task(Utils::VirtualInvoke::Create([] {}));
             task.Execute();
             task.Execute();
         },
         SIGTERM, FatalWith("m_invoke != 0")},
        {"destroyed while an object refers to it",
         [] {
             auto thread = MakeThread("Referred", iCore::MsgThreadRelaxed);
             new TestObject(*thread);
             thread.reset();
         },
         SIGTERM, FatalWith(std::string("~SafeRefServer 1 TYPE {") + typeid(iCore::MsgThread).name() + "}")},
    });
}
