// Member-call messages and posted functors: arguments owned or borrowed,
// clones, type names, functors at once and after a delay, once or
// repeatedly, and what becomes of messages that cannot be posted.

#include "iCoreTestKit.h"

#include "iCore/MsgTimer.h"

#include <boost/function.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    // Makes its own deletion visible as "free" plus its name, so the journal shows who freed it
    // and when. The journal has to outlive it.
    class Payload
    {
    public:
        Payload(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
        ~Payload() { m_journal.Add("free " + m_name); }
        const std::string& Name() const { return m_name; }

    private:
        Journal& m_journal;
        std::string m_name;
    };

    class Callee : public TestObject
    {
    public:
        using TestObject::TestObject;

        void Take(std::string text) { journal->Add("take " + text); }
        // Reads the payload without deleting it, so a "free" entry comes from the message or from
        // the test's own scope.
        void TakePayload(Payload* payload) { journal->Add("take " + payload->Name()); }
        void Ping() { journal->Add("ping"); }
    };

    // Swallows what messages throw, counting it.
    class SwallowingHook : public iCore::IMsgProcessorErrorHook, public Utils::SafeRefServer
    {
    public:
        void OnMsgException(const std::exception& e, iCore::MsgBase*, bool& handled) override
        {
            journal.Add(std::string("caught ") + e.what());
            handled = true;
        }

        Utils::SafeRef<iCore::IMsgProcessorErrorHook> Ref() { return {this, this}; }

        Journal journal;
    };

    // Creates the object on its thread and sets the journal in the same step, so no message can
    // reach a callee whose journal pointer is still unset. RunOn blocks, which keeps the captured
    // references valid.
    std::unique_ptr<Callee> MakeCallee(iCore::MsgThread& thread, Journal& journal)
    {
        std::unique_ptr<Callee> callee;
        RunOn(thread, [&] {
            callee = std::make_unique<Callee>(thread);
            callee->journal = &journal;
        });
        return callee;
    }

    // Destroys on the object's own thread, behind what was queued earlier, and leaves the caller's
    // pointer null.
    void DestroyCallee(iCore::MsgThread& thread, std::unique_ptr<Callee>& callee)
    {
        RunOn(thread, [&] { callee.reset(); });
    }
}

TEST(MsgTemplates, MemberCallsRunWithTheirArgument)
{
    auto thread = MakeThread("Calls");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);

    // The last argument tells whether the caller keeps the parameter: false gives it to the
    // message, true leaves it with the caller.
    callee->PutMsg(callee.get(), &Callee::Take, std::string("text"), false);
    callee->PutMsg(callee.get(), &Callee::Ping);
    auto* owned = new Payload(journal, "owned");
    callee->PutMsg(callee.get(), &Callee::TakePayload, owned, false);
    // Lives on the stack, so it must still exist when the message runs; the empty RunOn below
    // guarantees that. Its own "free borrowed" is written at the end of the test, after the
    // comparison.
    Payload borrowed(journal, "borrowed");
    callee->PutMsg(callee.get(), &Callee::TakePayload, &borrowed, true);
    RunOn(*thread, [] {});

    // The owned argument goes with its message; the borrowed one stays.
    EXPECT_THAT(journal.Entries(), ElementsAre("take text", "ping", "take owned", "free owned", "take borrowed"));
    DestroyCallee(*thread, callee);
}

TEST(MsgTemplates, CloneOfABorrowingMessageIsIndependent)
{
    auto thread = MakeThread("Clone");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    Payload borrowed(journal, "borrowed");

    RunOn(*thread, [&] {
        // Created but not posted, so the test owns the message and must delete it or hand it on.
        std::unique_ptr<iCore::MsgBase> original(
            iCore::MsgObject::CreateMsg(callee.get(), &Callee::TakePayload, &borrowed, true));
        iCore::MsgBase* clone = original->Clone();
        // The original goes before the clone has run, so a clone that still leaned on it would
        // fail here.
        original.reset();
        thread->PutMsg(clone);
    });
    // The clone was queued from inside the previous step and runs after it; this second step waits
    // for it. The missing "free borrowed" then shows that neither message deleted the payload.
    RunOn(*thread, [] {});
    EXPECT_THAT(journal.Entries(), ElementsAre("take borrowed"));
    DestroyCallee(*thread, callee);
}

TEST(MsgTemplates, TypeNamesNameOwnerAndArgument)
{
    auto thread = MakeThread("Names");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    struct Case
    {
        std::unique_ptr<iCore::MsgBase> msg;
        std::string expected;
    };
    std::vector<Case> cases;
    // The owner reads as a pointer to iCore::MsgObject, not to Callee, because the functor message
    // is made by the base class. The text is the mangled name of the Itanium C++ ABI, which GCC
    // and Clang use.
    cases.push_back({std::unique_ptr<iCore::MsgBase>(callee->CreateFunctorMsg(boost::function<void()>([] {}))),
                     "Msg PN5iCore9MsgObjectE param N5boost8functionIFvvEEE"});
    cases.push_back({std::unique_ptr<iCore::MsgBase>(
                         iCore::MsgObject::CreateMsg(callee.get(), &Callee::Take, std::string(), false)),
                     std::string("Msg ") + typeid(Callee*).name() + " param " + typeid(std::string).name()});
    // Without an argument the " param " part is left out altogether.
    cases.push_back({std::unique_ptr<iCore::MsgBase>(iCore::MsgObject::CreateMsg(callee.get(), &Callee::Ping)),
                     std::string("Msg ") + typeid(Callee*).name()});
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.msg->TypeName(), c.expected);
    }
    // Messages that were not posted still refer to the callee, so they have to go before it does.
    cases.clear();
    DestroyCallee(*thread, callee);
}

TEST(MsgFunctors, NonPositiveDelayPostsOnceAtOnce)
{
    auto thread = MakeThread("Now");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    // Asks for repetition, as the next call does, yet each may run just once: with a delay of 0 or
    // -5 there is no period to repeat at. The 100 ms that follow give a wrong repeat time to show.
    callee->PutFunctor([&] { journal.Add("zero"); }, 0, true);
    callee->RunFunctor(boost::function<void()>([&] { journal.Add("negative"); }), -5, true);
    PassTimeOn(*thread, 100);
    EXPECT_THAT(journal.Entries(), ElementsAre("zero", "negative"));
    DestroyCallee(*thread, callee);
}

TEST(MsgFunctors, DelayedFunctorRunsOnceOnTheObjectsThreadAfterTheDelay)
{
    auto thread = MakeThread("Delayed");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    Latch ran;
    bool onObjectsThread = false;
    // Taken before the post, so the measured time includes the posting itself and can't come out
    // below the delay because of a late start.
    const Platform::dword posted = Tick();
    long runAfter = 0;
    callee->PutFunctor(
        [&] {
            runAfter = TicksSince(posted);
            onObjectsThread = thread->InCurrentThreadContext();
            journal.Add("delayed");
            // Opened last: once Wait returns, the values written above are complete and can be
            // read from the test thread.
            ran.Open();
        },
        100, false);
    ASSERT_TRUE(ran.Wait());
    EXPECT_TRUE(onObjectsThread);
    EXPECT_GE(runAfter, 100);
    // Long enough for two more periods of 100 ms, so a functor that repeated by mistake would add
    // entries.
    PassTimeOn(*thread, 250);
    EXPECT_THAT(journal.Entries(), ElementsAre("delayed"));
    DestroyCallee(*thread, callee);
}

TEST(MsgFunctors, RepeatingFunctorRunsUntilItsObjectGoes)
{
    auto thread = MakeThread("Repeat");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    callee->PutFunctor([&] { journal.Add("tick"); }, 20, true);
    ASSERT_TRUE(journal.WaitForSize(3));
    std::size_t atDestruction = 0;
    RunOn(*thread, [&] {
        // Counted in the same step that destroys the object. No tick can run between the two, so
        // the later comparison can be exact.
        atDestruction = journal.Size();
        callee.reset();
    });
    // Room for about ten more ticks of 20 ms, had the timer survived its object.
    PassTimeOn(*thread, 200);
    EXPECT_EQ(journal.Size(), atDestruction);
}

TEST(MsgFunctors, PendingDelayedFunctorGoesWithItsObject)
{
    auto thread = MakeThread("Pending");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    callee->PutFunctor([&] { journal.Add("late"); }, 50, false);
    // Behind the posted step: the delay has started when this runs.
    DestroyCallee(*thread, callee);
    PassTimeOn(*thread, 200);
    EXPECT_TRUE(journal.Entries().empty());
}

TEST(MsgFunctors, ThrowingOneShotFunctorIsRemoved)
{
    auto thread = MakeThread("Throw");
    SwallowingHook hook;
    thread->AddErrorHook(hook.Ref());
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    callee->PutFunctor(
        [&] {
            journal.Add("run");
            throw std::runtime_error("once");
        },
        20, false);
    // Waits for the hook's entry rather than for "run", since the hook is called after the functor
    // has thrown.
    ASSERT_TRUE(hook.journal.WaitForSize(1));
    // Ten times the delay: if the exception had skipped the removal, the functor would run again
    // and add a second "run".
    PassTimeOn(*thread, 200);
    EXPECT_THAT(journal.Entries(), ElementsAre("run"));
    EXPECT_THAT(hook.journal.Entries(), ElementsAre("caught once"));
    DestroyCallee(*thread, callee);
    // The hook was declared after the thread and would be destroyed first, so the thread is ended
    // here while its hook still exists.
    thread.reset();
}

TEST(MsgFunctors, DelayAboveTheMaximumIsRefusedAtTheCall)
{
    auto thread = MakeThread("Max");
    Journal journal;
    auto callee = MakeCallee(*thread, journal);
    try
    {
        // One above the limit of 1296000000 ms, which is 15 days. The exception arrives in the
        // calling thread, before anything is left to the object's thread.
        callee->PutFunctor([&] { journal.Add("never"); }, 1296000001, false);
        ADD_FAILURE() << "no exception";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(e.Msg(), L"Bad iCore::MsgTimer interval: 1296000001");
    }
    // The largest delay is accepted (and goes with the object).
    callee->PutFunctor([&] { journal.Add("never"); }, 1296000000, true);
    // Lets the posted step start the timer, so that the thread has accepted the delay too before
    // the object goes.
    RunOn(*thread, [] {});
    DestroyCallee(*thread, callee);
    EXPECT_TRUE(journal.Entries().empty());
}

TEST(MsgFunctors, FunctorOfAnObjectDestroyedFirstIsFreedUnrun)
{
    auto thread = MakeThread("Unrun");
    Journal journal;
    RunOn(*thread, [&] {
        auto callee = std::make_unique<Callee>(*thread);
        auto payload = std::make_shared<Payload>(journal, "functor");
        callee->PutFunctor([&journal, payload] { journal.Add("run"); });
        // Drops the test's own share; from here on the payload lives exactly as long as the
        // functor inside the queued message.
        payload.reset();
        // The message can't have run yet, because this step still occupies the thread. "free
        // functor" before "object gone" shows that the destructor itself discards it.
        callee.reset();
        journal.Add("object gone");
    });
    EXPECT_THAT(journal.Entries(), ElementsAre("free functor", "object gone"));
}

// A post that fails frees the message it made; a leaked message would keep
// its guarded reference and make the object's destruction fatal.
TEST(MsgFunctors, FailedPostFreesTheMessage)
{
    auto thread = MakeThread("Stopped", iCore::MsgThreadRelaxed);
    Journal journal;
    auto callee = std::make_unique<Callee>(*thread);
    thread->BreakAndWait();
    auto payload = std::make_shared<Payload>(journal, "functor");
    EXPECT_THROW(callee->PutFunctor([payload] {}), ESS::Exception);
    // The delayed post takes a different route from the immediate one, so its failure is checked
    // separately.
    EXPECT_THROW(callee->PutFunctor([payload] {}, 10, false), ESS::Exception);
    // Now a copy of the functor left behind by either failed post would be the last owner, and
    // "free functor" would be missing below.
    payload.reset();
    EXPECT_THAT(journal.Entries(), ElementsAre("free functor"));
    callee.reset();
}

TEST(MsgFunctorsDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"clone of a message owning its argument",
         [] {
             auto thread = MakeThread("Clone");
             Journal journal;
             auto callee = MakeCallee(*thread, journal);
             std::unique_ptr<iCore::MsgBase> msg(iCore::MsgObject::CreateMsg(
                 callee.get(), &Callee::TakePayload, new Payload(journal, "owned"), false));
             // Two messages owning one argument would both delete it, so cloning is allowed just
             // for a borrowed one.
             msg->Clone();
         },
         SIGTERM, FatalWith("m_keepParam")},
        {"empty function posted",
         [] {
             auto thread = MakeThread("Empty");
             Journal journal;
             auto callee = MakeCallee(*thread, journal);
             // The post itself accepts an empty function; the failure comes when the message calls
             // it, so the case has to wait for the thread.
             callee->PutFunctor(boost::function<void()>());
             RunOn(*thread, [] {});
         },
         SIGTERM, FatalWith("boost::bad_function_call")},
        {"delayed run without delay",
         [] {
             auto thread = MakeThread("Zero");
             Journal journal;
             auto callee = MakeCallee(*thread, journal);
             // Called directly on the thread, because PutFunctor would turn a zero delay into an
             // immediate post and not get here.
             RunOn(*thread, [&] { callee->RunDelayed([] {}, 0, false, TestKey()); });
         },
         SIGTERM, FatalWith("delayMs > 0")},
        {"delayed run of an empty function",
         [] {
             auto thread = MakeThread("EmptyDelayed");
             Journal journal;
             auto callee = MakeCallee(*thread, journal);
             RunOn(*thread, [&] { callee->RunDelayed(boost::function<void()>(), 10, false, TestKey()); });
         },
         SIGTERM, FatalWith("fn")},
        {"timer event without delayed functors",
         [] {
             auto thread = MakeThread("NoRunner");
             Journal journal;
             auto callee = MakeCallee(*thread, journal);
             // No delayed functor was ever posted, so the object has no runner for the event to go
             // to.
             RunOn(*thread, [&] { callee->DelayTimer(nullptr, TestKey()); });
         },
         SIGTERM, FatalWith("px != 0")},
    });
}
