// Message objects: binding to a thread, thread ownership, the clean-up of a
// destroyed object's queued messages, the posting guard, and destruction
// from another thread on a relaxed thread.

#include "iCoreTestKit.h"

#include "Utils/AtomicTypes.h"

#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace iCoreTest;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
    // Runs `fn` on a thread of its own, so that a test can block there.
    class Helper
    {
    public:
        // The function starts at once, so whatever it captures by reference must already exist and
        // must outlive this object.
        explicit Helper(std::function<void()> fn) : m_thread(std::move(fn)) {}
        // Joining makes the destruction of a Helper the way to wait for its function; a
        // std::thread destroyed while still joinable would terminate the process.
        ~Helper() { m_thread.join(); }

    private:
        std::thread m_thread;
    };

    // Until the destruction of `object`, begun on another thread, has been
    // requested (a non-virtual call: the derived part may already be gone).
    testing::AssertionResult WaitForDestroyRequest(iCore::MsgObject* object)
    {
        // The qualified name bypasses virtual dispatch. The base part must still exist while this
        // polls, which holds as long as the destructor is kept waiting for the object's busy
        // thread.
        return TestSupport::WaitUntil([object] { return object->iCore::MsgObject::getDestroyRequested(); });
    }
}

TEST(MsgObjectOwnership, ThreadDeletesWhatItOwnsExactlyOnce)
{
    // Declared before the thread, so it is destroyed after it: objects the thread deletes at its
    // end still write here.
    Journal journal;
    auto thread = MakeThread("Owner");
    RunOn(*thread, [&] {
        // The pointer is dropped on purpose: with OwnedByThread the thread deletes the object, and
        // it has to be made on that thread.
        new JournaledObject(*thread, iCore::MsgObject::OwnedByThread, journal, "kept 1");
        auto* early = new JournaledObject(*thread, iCore::MsgObject::OwnedByThread, journal, "early");
        auto* first = new JournaledObject(*thread, iCore::MsgObject::OwnedByThread, journal, "kept 2");
        // Destroyed by "kept 2" while the thread clears its list.
        first->alsoDestroy = new JournaledObject(*thread, iCore::MsgObject::OwnedByThread, journal, "inner");
        // An early delete must also take the object off the thread's list, or the thread would
        // delete it a second time at its end.
        delete early;
    });
    EXPECT_THAT(journal.Entries(), ElementsAre("destroy early"));
    thread.reset();
    // "inner" was on the thread's list as well, yet appears once: deleting it from within another
    // destructor while the list is being cleared must not leave a stale entry.
    EXPECT_THAT(journal.Entries(), ElementsAre("destroy early", "destroy kept 1", "destroy kept 2", "destroy inner"));
}

TEST(MsgObjectOwnership, SignaturesFollowEachThreadsOwnSequence)
{
    auto a = MakeThread("A");
    auto b = MakeThread("B");
    std::vector<int> onA;
    std::vector<int> onB;
    for (auto [thread, signatures] : {std::pair{a.get(), &onA}, std::pair{b.get(), &onB}})
    {
        // The init-captures copy the structured bindings into ordinary variables, because C++17
        // does not let a lambda capture the bindings themselves.
        RunOn(*thread, [&, thread = thread, signatures = signatures] {
            for (int i = 0; i < 3; ++i)
            {
                // Each object dies before the next is made, so a new signature is needed even
                // where the new object takes the old one's address.
                TestObject object(*thread);
                signatures->push_back(object.Signature());
            }
        });
    }
    // With one counter for the whole process, B would continue where A stopped and the lists would
    // differ.
    EXPECT_EQ(onA, onB);
    EXPECT_THAT(onA, testing::Each(testing::Ne(0)));
    EXPECT_NE(onA[0], onA[1]);
}

// The object's own messages go unrun, in their queue order, also those that
// other threads posted; the others stay, in order.
TEST(MsgObjectCleanup, DestroyingAnObjectFreesItsQueuedMessages)
{
    auto thread = MakeThread("Cleanup");
    Journal journal;
    std::unique_ptr<TestObject> doomed = MakeObject(*thread);
    std::unique_ptr<TestObject> other = MakeObject(*thread);
    Latch queued;
    Latch foreignPosted;
    Latch destroyed;

    // Posted without waiting for it to run: the test thread has to add its own messages while this
    // function holds the object's thread.
    iCore::MsgThreadFn(*thread, [&] {
        thread->PutMsg(new RecordingMsg(doomed.get(), journal, "o1"));
        thread->PutMsg(new RecordingMsg(other.get(), journal, "p2"));
        thread->PutMsg(new RecordingMsg(doomed.get(), journal, "o3"));
        thread->PutMsg(new RecordingMsg(other.get(), journal, "p4"));
        queued.Open();
        // Holds the thread until o5 and p6 are posted, so that the destruction finds messages from
        // both threads waiting.
        ASSERT_TRUE(foreignPosted.Wait());
        doomed.reset();
        destroyed.Open();
    });
    // Into the incoming queue while the thread is busy.
    ASSERT_TRUE(queued.Wait());
    thread->PutMsg(new RecordingMsg(doomed.get(), journal, "o5"));
    thread->PutMsg(new RecordingMsg(other.get(), journal, "p6"));
    foreignPosted.Open();
    ASSERT_TRUE(destroyed.Wait());
    // Three messages of the doomed object leave one entry each (delete) and three of the other
    // leave two (run, delete): 3 + 6 = 9.
    ASSERT_TRUE(journal.WaitForSize(9));
    // All deletes of the doomed object come first, because it is destroyed inside the function
    // that still occupies the thread, before p2 gets its turn.
    EXPECT_THAT(journal.Entries(), ElementsAre("delete o1", "delete o3", "delete o5", "run p2", "delete p2",
                                               "run p4", "delete p4", "run p6", "delete p6"));
    DestroyOn(*thread, other);
}

TEST(MsgObjectCleanup, ManyQueuedMessagesAreFreedInQueueOrder)
{
    for (int count : {16, 17, 40})
    {
        SCOPED_TRACE(count);
        auto thread = MakeThread("Many");
        Journal journal;
        std::vector<std::string> expected;
        RunOn(*thread, [&] {
            auto object = std::make_unique<TestObject>(*thread);
            for (int i = 0; i < count; ++i)
            {
                // The thread is busy with this very function, so none of these messages can run
                // before the object goes; a "run" entry would show that one did.
                thread->PutMsg(new RecordingMsg(object.get(), journal, std::to_string(i)));
                expected.push_back("delete " + std::to_string(i));
            }
            object.reset();
        });
        EXPECT_THAT(journal.Entries(), ElementsAreArray(expected));
    }
}

TEST(MsgObjectCleanup, AsyncDeleteSelfDeletesAfterTheMessage)
{
    auto thread = MakeThread("Self");
    Journal journal;
    RunOn(*thread, [&] {
        auto* object = new JournaledObject(*thread, iCore::MsgObject::OwnedByCreator, journal, "self");
        // The pointer is captured by value, since the local variable is gone by the time the
        // functor runs.
        object->PutFunctor([&, object] {
            // Only asks for the deletion, which happens after this message has ended; deleting the
            // object directly from its own message is fatal, as a death case below shows.
            object->AsyncDeleteSelf();
            journal.Add("message ends");
        });
    });
    ASSERT_TRUE(journal.WaitForSize(2));
    EXPECT_THAT(journal.Entries(), ElementsAre("message ends", "destroy self"));
}

TEST(MsgObjectCleanup, ReadyFlagFollowsEverythingQueuedBefore)
{
    auto thread = MakeThread("Flag");
    auto object = MakeObject(*thread);
    Utils::AtomicBool flag;
    // Starts as true, so a functor that never ran would fail the check at the end.
    bool flagWhenLastRan = true;
    RunOn(*thread, [&] {
        object->PutFunctor([&] { flagWhenLastRan = flag.Get(); });
        object->AsyncSetReadyForDeleteFlag(flag);
        // Still false: the message that sets it waits behind the functor, and the thread has not
        // left this function.
        EXPECT_FALSE(flag.Get());
    });
    // An empty function serves as a barrier: when it has run, everything queued before it has run
    // too.
    RunOn(*thread, [] {});
    EXPECT_TRUE(flag.Get());
    EXPECT_FALSE(flagWhenLastRan);
    DestroyOn(*thread, object);
}

// The stopped thread freed the object's queued message unrun; the object's
// destructor then returns at once on this thread, handing nothing over.
TEST(MsgObjectRelaxed, ObjectOfAStoppedThreadIsDestroyedAnywhere)
{
    auto thread = MakeThread("Relaxed", iCore::MsgThreadRelaxed);
    Journal journal;
    // Made from the test's thread, which a running relaxed thread allows; for a strict thread this
    // would be fatal.
    auto object = std::make_unique<JournaledObject>(*thread, iCore::MsgObject::OwnedByCreator, journal, "object");
    Latch busy;
    Latch release;
    iCore::MsgThreadFn(*thread, [&] {
        busy.Open();
        ASSERT_TRUE(release.Wait());
        // Stops the thread from within its current message, so "queued", posted in the meantime,
        // is freed and not run.
        thread->Break();
    });
    ASSERT_TRUE(busy.Wait());
    thread->PutMsg(new RecordingMsg(object.get(), journal, "queued"));
    release.Open();
    thread->Wait(0, false);
    EXPECT_FALSE(thread->IsRunning());
    object.reset();
    // The message goes first, with the stopping thread; the object follows only at the reset on
    // this thread.
    EXPECT_THAT(journal.Entries(), ElementsAre("delete queued", "destroy object"));
}

// Destroyed from another thread: posting is refused once the destruction
// began, and the destructor returns only after the object's own thread ran
// the clean-up (here: after that thread was released).
TEST(MsgObjectRelaxed, DestructionFromAnotherThreadHandsOverTheCleanup)
{
    auto thread = MakeThread("Relaxed", iCore::MsgThreadRelaxed);
    Journal journal;
    auto* object = new TestObject(*thread);
    // Taken while the object is whole; once the destruction has begun, the test reaches it through
    // the base part alone.
    iCore::MsgObject* const base = object;
    Latch busy;
    Latch release;
    iCore::MsgThreadFn(*thread, [&] {
        busy.Open();
        ASSERT_TRUE(release.Wait());
    });
    ASSERT_TRUE(busy.Wait());

    std::unique_ptr<Helper> destroyer = std::make_unique<Helper>([&] {
        // Blocks inside the destructor until the object's thread is released, hence the separate
        // thread.
        delete object;
        journal.Add("destructor returned");
    });
    // Non-virtual calls: the derived part is already gone.
    ASSERT_TRUE(WaitForDestroyRequest(base));
    // A refused message stays with the caller, so the unique_ptr keeps it and only lends the raw
    // pointer to the call.
    auto msg = std::make_unique<RecordingMsg>(base, journal, "refused");
    try
    {
        base->iCore::MsgObject::PutMsgInQueue(msg.get());
        ADD_FAILURE() << "posting was not refused";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(e.Msg(), L"Destroy requested");
    }
    msg.reset();
    // Entered before the release, which fixes the order: if the destructor did not wait for the
    // clean-up, its entry could come before this one.
    journal.Add("thread released");
    release.Open();
    // Joins the helper, so "destructor returned" is in the journal before the entries are
    // compared.
    destroyer.reset();
    EXPECT_THAT(journal.Entries(), ElementsAre("delete refused", "thread released", "destructor returned"));
}

// Once the object's thread has run the clean-up of a destruction, the
// guard refuses posts with "Destroy processed"; the message stays with the
// caller. (The hand-over's second half is called directly here: in a real
// destruction the earlier "Destroy requested" answers first.)
TEST(MsgObjectRelaxed, PostingAfterTheCleanupRanIsRefused)
{
    auto thread = MakeThread("Relaxed", iCore::MsgThreadRelaxed);
    auto object = MakeObject(*thread);
    Journal journal;
    // The clean-up half belongs to the object's own thread, so both it and the refused post run
    // there.
    RunOn(*thread, [&] {
        object->OnDestroy(boost::make_shared<iCore::ThreadSyncEvent>(false), TestKey());
        auto msg = std::make_unique<RecordingMsg>(object.get(), journal, "refused");
        try
        {
            object->PutMsgInQueue(msg.get());
            ADD_FAILURE() << "posting was not refused";
        }
        catch (const ESS::Exception& e)
        {
            EXPECT_EQ(e.Msg(), L"Destroy processed");
        }
    });
    DestroyOn(*thread, object);
    EXPECT_THAT(journal.Entries(), ElementsAre("delete refused"));
}

TEST(MsgObjectDeath, MisuseIsFatal)
{
    // Each case gives a name, the code that must die, the expected signal and the text of the
    // failed check, so a death for another reason does not pass.
    TestSupport::ExpectDeaths({
        {"made for a relaxed thread that is not running",
         [] {
             iCore::MsgThread idle("Idle", Platform::Thread::NormalPriority, false, iCore::MsgThreadRelaxed);
             TestObject object(idle);
         },
         SIGTERM, FatalWith("m_thread->IsRunning()")},
        {"made for a strict thread elsewhere",
         [] {
             iCore::MsgThread idle("Idle", Platform::Thread::NormalPriority, false);
             TestObject object(idle);
         },
         SIGTERM, FatalWith("getMsgThread().InCurrentThreadContext()")},
        {"destroyed off its strict thread",
         [] {
             auto thread = MakeThread("Strict");
             auto object = MakeObject(*thread);
             // MakeObject built it for the strict thread, but this reset runs on the calling
             // thread.
             object.reset();
         },
         SIGTERM, FatalWith("getMsgThread().InCurrentThreadContext()")},
        {"owned by a thread it was not made on",
         [] {
             auto thread = MakeThread("Relaxed", iCore::MsgThreadRelaxed);
             // A relaxed thread accepts objects made elsewhere, but not when it is also to own
             // them.
             new TestObject(*thread, iCore::MsgObject::OwnedByThread);
         },
         SIGTERM, FatalWith("InCurrentThreadContext()")},
        {"removed from a destroy list it is not on",
         [] {
             auto thread = MakeThread("List");
             RunOn(*thread, [&] {
                 TestObject object(*thread);
                 thread->RemoveObjectFromDestroyList(&object, TestKey());
             });
         },
         SIGTERM, FatalWith("i != m_destroyList.end()")},
        {"destroyed from its own message",
         [] {
             auto thread = MakeThread("Self");
             RunOn(*thread, [&] {
                 auto* object = new TestObject(*thread);
                 object->PutFunctor([object] { delete object; });
             });
             // Waits for the functor queued above to run, so that the fatal check is reached
             // before the case's code returns.
             RunOn(*thread, [] {});
         },
         SIGTERM, FatalWith("!p->IsDestinationTo(pObject) && \"Delete self!\"")},
        {"message to an object whose signature changed",
         [] {
             auto thread = MakeThread("Signature");
             RunOn(*thread, [&] {
                 auto* object = new TestObject(*thread);
                 // The message records the signature now. Raising the object's signature by one
                 // afterwards makes the two differ when the message is delivered.
                 iCore::MsgBase* msg = object->CreateFunctorMsg([] {});
                 object->SetSignature(object->Signature() + 1);
                 thread->PutMsg(msg);
             });
             RunOn(*thread, [] {});
         },
         SIGTERM, FatalWith("signature == m_checkSignature.Get()")},
        {"null message posted",
         [] {
             auto thread = MakeThread("Null");
             auto object = MakeObject(*thread);
             object->PutMsgToThread(nullptr, true, TestKey());
         },
         SIGTERM, FatalWith("pMsg")},
    });
}

TEST(MsgObjectSignature, MessageWithoutRecordedSignatureSkipsTheCheck)
{
    auto thread = MakeThread("Signature");
    bool ran = false;
    auto object = MakeObject(*thread);
    RunOn(*thread, [&] {
        // A message created while the signature is 0 records none, so the later change to 12345
        // goes unnoticed. Real objects get non-zero signatures, as the signature test above
        // checks.
        object->SetSignature(0);
        iCore::MsgBase* msg = object->CreateFunctorMsg([&] { ran = true; });
        object->SetSignature(12345);
        thread->PutMsg(msg);
    });
    RunOn(*thread, [] {});
    EXPECT_TRUE(ran);
    DestroyOn(*thread, object);
}

// Blocks the relaxed thread, then destroys `object` from a helper thread and
// waits until its destruction has been requested.
static void BeginDestructionWhileBusy(iCore::MsgThread& thread, TestObject* object, Latch& release,
                                      std::unique_ptr<Helper>& destroyer)
{
    Latch busy;
    iCore::MsgThreadFn(thread, [&busy, &release] {
        busy.Open();
        // 600000 ms is far beyond the 10000 ms a destroying thread waits, so the thread stays
        // blocked unless the caller opens `release`. That latch is held by reference and must
        // outlive the wait.
        release.Wait(600000);
    });
    ASSERT_TRUE(busy.Wait());
    iCore::MsgObject* const base = object;
    // Handed to the caller, because destroying the helper here would join it and block until the
    // destructor returned.
    destroyer = std::make_unique<Helper>([object] { delete object; });
    ASSERT_TRUE(WaitForDestroyRequest(base));
}

TEST(MsgObjectDeath, PostingDuringDestructionIsFatal)
{
    TestSupport::ExpectDeaths({
        {"functor posted after the destroy request",
         [] {
             auto thread = MakeThread("Relaxed", iCore::MsgThreadRelaxed);
             auto* object = new TestObject(*thread);
             iCore::MsgObject* const base = object;
             Latch release;
             std::unique_ptr<Helper> destroyer;
             BeginDestructionWhileBusy(*thread, object, release, destroyer);
             // PutFunctor turns the refusal into a fatal error, whereas PutMsgInQueue throws it to
             // the caller as in the tests above.
             base->PutFunctor([] {});
         },
         SIGTERM, FatalWith("Destroy requested")},
        {"functor posted after the clean-up ran",
         [] {
             auto thread = MakeThread("Relaxed", iCore::MsgThreadRelaxed);
             auto object = MakeObject(*thread);
             RunOn(*thread, [&] {
                 object->OnDestroy(boost::make_shared<iCore::ThreadSyncEvent>(false), TestKey());
                 object->PutFunctor([] {});
             });
         },
         SIGTERM, FatalWith("Destroy processed")},
        {"message run after the destroy request",
         [] {
             auto thread = MakeThread("Relaxed", iCore::MsgThreadRelaxed);
             auto* object = new TestObject(*thread);
             iCore::MsgObject* const base = object;
             Latch busy;
             Latch release;
             iCore::MsgThreadFn(*thread, [&] {
                 busy.Open();
                 release.Wait(600000);
             });
             ASSERT_TRUE(busy.Wait());
             // Queued before the hand-over's clean-up task.
             object->PutFunctor([] {});
             // Begun only after the functor is queued: on release the functor comes up before the
             // clean-up, with the destroy request already set, and trips the check.
             Helper destroyer([object] { delete object; });
             ASSERT_TRUE(WaitForDestroyRequest(base));
             release.Open();
             // Nobody opens this latch; it keeps the child from leaving the case while the
             // object's thread runs into the fatal check.
             Latch().Wait(600000);
         },
         SIGTERM, FatalWith("!m_destination->getDestroyRequested()")},
    });
}

// The destroying thread waits 10000 ms for the object's thread to run the
// clean-up, then gives up fatally. The child shortens the wait so that the
// time-out comes at once.
TEST(MsgObjectDeath, CleanupThatNeverRunsIsFatalAfterTheTimeout)
{
    EXPECT_EQ(iCore::DestroyHandOverTimeoutMs(), 10000u);
    TestSupport::ExpectDeath(
        [] {
            // Set inside the child, so the default checked above stays in force for the test
            // process.
            iCore::SetDestroyHandOverTimeoutMs(1);
            auto thread = MakeThread("Stuck", iCore::MsgThreadRelaxed);
            auto* object = new TestObject(*thread);
            // Stays closed, so the clean-up cannot run within the shortened wait of 1 ms.
            Latch never;
            std::unique_ptr<Helper> destroyer;
            BeginDestructionWhileBusy(*thread, object, never, destroyer);
            // Joins the helper, whose delete gives up after the time-out and ends the process.
            destroyer.reset();
        },
        SIGTERM, FatalWith("0 && \"Wait fail!\""));
}
