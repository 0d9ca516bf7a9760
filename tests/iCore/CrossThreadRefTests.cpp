// Cross-thread references whose owner is a message object: calls from other
// threads run on the owner's message thread while the owner lives; calls
// still queued when the owner's host goes do nothing.

#include "iCoreTestKit.h"

#include "Utils/CrossThreadRef.h"
#include "iCore/CrossThreadRef.h"

#include <QMetaType>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    using TextRef = Utils::CtRefImpl::CrossThreadRef<boost::function<void(const std::string&)>>;

    // A message object that receives texts through cross-thread references.
    class Owner : public iCore::MsgObject
    {
    public:
        Owner(iCore::MsgThread& thread, Journal& journal)
            : iCore::MsgObject(thread), m_journal(journal), m_host(*this)
        {
        }

        TextRef Ref()
        {
            return m_host.MakeRef([this](const std::string& text) {
                m_journal.Add(getMsgThread().InCurrentThreadContext() ? text : text + " off its thread");
            });
        }

        void CutDelivery() { m_host.DoDestroy(Utils::AnyValueHolder()); }

    private:
        Journal& m_journal;
        Utils::CtRefImpl::CrossThreadRefHostEx<true> m_host;
    };

    // Makes the owner and a reference to it on the owner's thread.
    std::unique_ptr<TextRef> MakeOwner(iCore::MsgThread& thread, Journal& journal, std::unique_ptr<Owner>& owner)
    {
        std::unique_ptr<TextRef> ref;
        RunOn(thread, [&] {
            owner = std::make_unique<Owner>(thread, journal);
            ref = std::make_unique<TextRef>(owner->Ref());
        });
        return ref;
    }
}

TEST(MsgObjectCrossThreadRef, CallsFromOtherThreadsRunOnTheOwnersThread)
{
    auto thread = MakeThread("Owner");
    Journal journal;
    std::unique_ptr<Owner> owner;
    auto ref = MakeOwner(*thread, journal, owner);
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
    {
        callers.emplace_back([&, i] { EXPECT_TRUE(ref->AsyncCall("call " + std::to_string(i))); });
    }
    for (auto& caller : callers)
    {
        caller.join();
    }
    ASSERT_TRUE(journal.WaitForSize(3));
    for (const std::string& entry : journal.Entries())
    {
        EXPECT_THAT(entry, testing::StartsWith("call "));
        EXPECT_THAT(entry, testing::Not(testing::EndsWith("off its thread")));
    }
    RunOn(*thread, [&] { owner.reset(); });
    // The owner is gone: the call is refused here and nothing runs.
    EXPECT_FALSE(ref->AsyncCall(std::string("late")));
    RunOn(*thread, [] {});
    EXPECT_EQ(journal.Size(), 3u);
    ref.reset();
}

TEST(MsgObjectCrossThreadRef, CallsQueuedBeforeTheHostWentDoNothing)
{
    auto thread = MakeThread("Cut");
    Journal journal;
    std::unique_ptr<Owner> owner;
    const auto ref = MakeOwner(*thread, journal, owner);
    RunOn(*thread, [&] {
        // Queued behind this message, then the host goes before they run.
        EXPECT_TRUE(ref->AsyncCall(std::string("queued 1")));
        std::thread([&] { EXPECT_TRUE(ref->AsyncCall(std::string("queued 2"))); }).join();
        owner->CutDelivery();
    });
    RunOn(*thread, [] {});
    EXPECT_TRUE(journal.Entries().empty());
    RunOn(*thread, [&] { owner.reset(); });
}

TEST(MsgObjectCrossThreadRef, FunctionsAreRegisteredForQueuedQtConnections)
{
    // Registered by the deferred initialisation of the process.
    const int id = QMetaType::type("boost::function<void ()>");
    EXPECT_NE(id, QMetaType::UnknownType);
    EXPECT_EQ(qRegisterMetaType<boost::function<void()>>("boost::function<void ()>"), id);
}
