// Cross-thread references over an owner whose queue the test runs by hand on
// the owner's thread: calls reach the target only while the host lives, the
// on-destroy function follows the last copy, empty references follow their
// policy, destruction subscribers are told once, and misuse is fatal.

#include "Utils/CrossThreadRef.h"

#include "ManualQueue.h"
#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

using testing::ElementsAre;

namespace
{
    // An owner without a posting function.
    struct Mute
    {
    };

    // A host gets its owner's posting function through this operator. The empty function returned
    // for Mute makes the construction of a host fail, which the fatal cases below rely on.
    Utils::CtRefImpl::PutMsgFn operator<<(const Utils::CrossThreadSpecStream&, Mute&)
    {
        return {};
    }

    using Host = Utils::CtRefImpl::CrossThreadRefHostEx<true>;
    using TextRef = Utils::CtRefImpl::CrossThreadRef<boost::function<void(const std::string&)>>;

    class IReceiver
    {
    public:
        virtual ~IReceiver() = default;
        // Two parameters of different kinds, so a call through the interface shows that each
        // argument arrives in its place.
        virtual void Take(const std::string& text, int n) = 0;
    };

    class Receiver : public IReceiver
    {
    public:
        void Take(const std::string& text, int n) override { taken.push_back(text + std::to_string(n)); }
        std::vector<std::string> taken;
    };

    struct Listed : Utils::IVirtualDestroy
    {
    };
}

TEST(CrossThreadRef, CallsFromAnyThreadRunOnTheOwnerWithCopiedArguments)
{
    ManualQueue queue;
    Host host(queue);
    std::vector<std::string> got;
    const auto ref = host.MakeRef([&](const std::string& s) { got.push_back(s); });
    // The reference type follows the signature of the lambda, so callers can name it without
    // knowing the lambda's own type.
    static_assert(std::is_same_v<std::decay_t<decltype(ref)>, TextRef>);
    std::thread([&] {
        std::string text = "from far";
        EXPECT_TRUE(ref.AsyncCall(text));
        // Changed after the call was queued but before it runs. The target must still get "from
        // far", so the queued call has to hold its own copy of the argument.
        text = "changed";
    }).join();
    // The call was accepted on the other thread, but nothing runs until the owner works through
    // its queue.
    EXPECT_TRUE(got.empty());
    queue.RunAll();
    EXPECT_THAT(got, ElementsAre("from far"));
}

TEST(CrossThreadRef, CallsQueuedBeforeTheHostsEndDoNothingAndLaterOnesAreRefused)
{
    ManualQueue queue;
    std::vector<std::string> got;
    // Held by pointer so that the host can end while the reference and the queued call live on.
    auto host = std::make_unique<Host>(queue);
    const auto ref = host->MakeRef([&](const std::string& s) { got.push_back(s); });
    EXPECT_TRUE(ref.AsyncCall(std::string("queued")));
    host.reset();
    EXPECT_FALSE(ref.AsyncCall(std::string("late")));
    // Still only the first call: the refused one left nothing in the queue.
    EXPECT_EQ(queue.Size(), 1u);
    // The queued call now runs without a host. It must notice that and leave the target alone,
    // since a target may be gone together with its host.
    queue.RunAll();
    EXPECT_TRUE(got.empty());
}

TEST(CrossThreadRef, InterfaceTargetCallsTheMemberOnTheOwner)
{
    ManualQueue queue;
    Host host(queue);
    Receiver receiver;
    // The pointer has the interface type, so the reference is made for IReceiver* and not for the
    // concrete class.
    IReceiver* target = &receiver;
    const auto ref = host.MakeRef(target);
    static_assert(std::is_same_v<std::decay_t<decltype(ref)>, Utils::CtRefImpl::CrossThreadRef<IReceiver*>>);
    EXPECT_TRUE(ref.AsyncCall(&IReceiver::Take, std::string("n="), 7));
    queue.RunAll();
    EXPECT_THAT(receiver.taken, ElementsAre("n=7"));
}

TEST(CrossThreadRef, OnDestroyFollowsTheLastCopyWhileTheHostLives)
{
    ManualQueue queue;
    Host host(queue);
    std::vector<std::string> events;
    {
        auto ref = host.MakeRef([] {}, [&] { events.push_back("last copy gone"); });
        auto copy = ref;
        // The two holders are ref and copy.
        EXPECT_EQ(ref.DebugInfo(), "use count 2, destroy list []");
        // One holder goes away on another thread. Since ref still counts, nothing may be posted
        // yet.
        std::thread([moved = std::move(copy)] {}).join();
        EXPECT_EQ(queue.Size(), 0u);
    }
    // Posted, so it runs on the owner's thread.
    EXPECT_TRUE(events.empty());
    // Leaving the scope dropped the last holder, which only queued the function; it runs here.
    queue.RunAll();
    EXPECT_THAT(events, ElementsAre("last copy gone"));
}

TEST(CrossThreadRef, OnDestroyNeverRunsOnceTheHostIsGone)
{
    ManualQueue queue;
    bool ran = false;
    auto host = std::make_unique<Host>(queue);
    auto ref = std::make_unique<Utils::CtRefImpl::CrossThreadRef<boost::function<void()>>>(
        host->MakeRef([] {}, [&] { ran = true; }));
    // The order matters: the host ends first and the last reference afterwards, so there is no
    // owner left to run the on-destroy function.
    host.reset();
    ref.reset();
    queue.RunAll();
    EXPECT_FALSE(ran);
}

TEST(CrossThreadRef, SilentEmptyReferenceDropsCallsOnAnyThread)
{
    // false selects the silent policy, where a call just returns false. With true the same call is
    // fatal, as the first fatal case shows.
    const TextRef empty(false);
    EXPECT_EQ(empty.DebugInfo(), "(empty)");
    EXPECT_TRUE(empty.CheckIfEmpty());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(empty.AsyncCall(std::string("x")));
    }
    // A copy keeps the policy; otherwise the call on the other thread could end the process.
    const TextRef copy = empty;
    bool result = true;
    std::thread([&] { result = copy.AsyncCall(std::string("y")); }).join();
    EXPECT_FALSE(result);
}

TEST(CrossThreadRef, DestroyListNamesTheListedTypes)
{
    boost::ptr_vector<Utils::IVirtualDestroy> list;
    EXPECT_EQ(Utils::CtRefImpl::DestroyListInfo(list), "");
    // The ptr_vector owns the objects and deletes them.
    list.push_back(new Listed());
    list.push_back(new Listed());
    // The text of a type name depends on the compiler, so it is asked for here and not written
    // out.
    const std::string name = typeid(Listed).name();
    EXPECT_EQ(Utils::CtRefImpl::DestroyListInfo(list), name + ", " + name);
}

TEST(CrossThreadRefHost, SubscribersAreToldOfTheDestructionOnceAndCanLeave)
{
    ManualQueue queue;
    Utils::CtRefImpl::HostBody body([&](const boost::function<void()>& fn) { queue.Post(fn); });
    // The address of this object identifies its subscription, both when adding and when removing.
    Listed stays;
    Listed leaves;
    std::vector<std::string> told;
    body.Add({&stays, [&](const Utils::AnyValueHolder& r) { told.push_back("stays " + std::to_string(boost::any_cast<int>(*r.Value()))); }});
    body.Add({&leaves, [&](const Utils::AnyValueHolder&) { told.push_back("leaves"); }});
    // Removed before the destruction, so only "stays 42" is told below.
    body.RemoveByParent(&leaves);
    EXPECT_TRUE(body.Alive());
    // Subscribers are told within this call, without the queue being run. The value stays readable
    // afterwards through DestroyResult(). A body must be destroyed this way before its scope ends,
    // because dying alive is fatal.
    body.Destroy(Utils::AnyValueHolder(42));
    EXPECT_THAT(told, ElementsAre("stays 42"));
    EXPECT_FALSE(body.Alive());
    EXPECT_EQ(boost::any_cast<int>(*body.DestroyResult().Value()), 42);
    // A late subscriber is told at once and not kept.
    body.Add({&leaves, [&](const Utils::AnyValueHolder&) { told.push_back("late"); }});
    EXPECT_THAT(told, ElementsAre("stays 42", "late"));
    // After the destruction a message is refused with false instead of being fatal.
    EXPECT_FALSE(body.PutMsg([] {}));
    // Leaving after the destruction is accepted, so a subscriber may outlive the host's end and
    // still sign off.
    body.RemoveByParent(&stays);
}

TEST(CrossThreadRefDeath, MisuseIsFatal)
{
    const auto fatal = [](const std::string& text) { return testing::HasSubstr(">>>\n" + text + "\n<<<\n"); };
    // Making references, ending the host and running posted calls are bound to the host's thread;
    // only AsyncCall is open to others. The expected texts tell the checks apart, for example a
    // wrong thread from a host already destroyed.
    TestSupport::ExpectDeaths({
        {"call through an empty reference without handler",
         [] { TextRef(true).AsyncCall(std::string("x")); }, SIGTERM, fatal("No handler, access to empty ref")},
        {"owner without posting function", [] { Mute mute; Host host(mute); }, SIGTERM, fatal("fn")},
        {"reference made off the host's thread",
         [] {
             ManualQueue queue;
             Host host(queue);
             std::thread([&] { host.MakeRef([] {}); }).join();
         },
         SIGTERM, fatal("Current()")},
        {"reference made after the destruction",
         [] {
             ManualQueue queue;
             Host host(queue);
             // Ends the host's work while the object itself still stands, so the next line meets a
             // destroyed host and not a dangling one.
             host.DoDestroy(Utils::AnyValueHolder());
             host.MakeRef([] {});
         },
         SIGTERM, fatal("!Destroyed()")},
        {"host destroyed twice",
         [] {
             ManualQueue queue;
             Host host(queue);
             host.DoDestroy(Utils::AnyValueHolder());
             host.DoDestroy(Utils::AnyValueHolder());
         },
         SIGTERM, fatal("m_body")},
        {"host destroyed off its thread",
         [] {
             ManualQueue queue;
             auto host = std::make_unique<Host>(queue);
             std::thread([&] { host.reset(); }).join();
         },
         SIGTERM, fatal("m_threadId == Thread::GetCurrentThreadID()")},
        {"posted call run off the host's thread",
         [] {
             ManualQueue queue;
             Host host(queue);
             const auto ref = host.MakeRef([] {});
             // The call itself is accepted. The thread is checked when the queued call runs, which
             // happens on the wrong thread in the next line.
             ref.AsyncCall();
             std::thread([&] { queue.RunAll(); }).join();
         },
         SIGTERM, fatal("m_threadId == Thread::GetCurrentThreadID()")},
        {"empty function posted",
         [] {
             // This body is never destroyed, so leaving the scope would be fatal too, with
             // "!m_fn". The expected text "f" proves that the empty function was caught earlier.
             Utils::CtRefImpl::HostBody body([](const boost::function<void()>&) {});
             body.PutMsg(boost::function<void()>());
         },
         SIGTERM, fatal("f")},
        {"destroy result of a living host",
         [] {
             Utils::CtRefImpl::HostBody body([](const boost::function<void()>&) {});
             body.DestroyResult();
         },
         SIGTERM, fatal("!Alive()")},
        {"null parent", [] {
             Utils::CtRefImpl::HostBody body([](const boost::function<void()>&) {});
             body.RemoveByParent(nullptr);
         },
         SIGTERM, fatal("pParent")},
        {"host body that dies alive",
         [] { Utils::CtRefImpl::HostBody body([](const boost::function<void()>&) {}); }, SIGTERM,
         fatal("!m_fn")},
        {"reference without host",
         [] { TextRef ref([](const std::string&) {}, nullptr, boost::function<void()>()); }, SIGTERM,
         fatal("host")},
    });
}
