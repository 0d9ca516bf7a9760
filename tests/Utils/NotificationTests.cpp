// Notifications: subscription handles, order of delivery, count changes, the
// read-only list while notifying, and the thread-safe strategy's lock.

#include "Utils/Notification.h"

#include "Support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using testing::ElementsAre;
    using testing::HasSubstr;

    // A notification with a log of the calls it delivered ("name:value") and
    // of the counts it reported.
    template<class TStrategy>
    struct Subject
    {
        typedef Utils::Notification<int, TStrategy> NotificationT;

        // The callback holds a pointer to this Subject, so the object must stay where it was
        // built.
        Subject() : notification([this](int count) { counts.push_back(count); }) {}

        // The subscription lasts as long as the returned handle or a copy of it, so a caller has
        // to keep the result in a variable. The name is copied into the subscriber.
        Utils::NotificationHandle Subscribe(const std::string& name)
        {
            return notification.CreateHandle([this, name](int v) { calls.push_back(name + ":" + std::to_string(v)); });
        }

        std::vector<std::string> calls;
        std::vector<int> counts;
        // Declared last, so it is destroyed first, while the two logs its callbacks write to still
        // exist.
        NotificationT notification;
    };

    template<class TStrategy>
    class NotificationTest : public testing::Test
    {
    protected:
        // Tests reach it as this->m_s, because the base class depends on the strategy type and a
        // plain name would not be looked up there. Handles local to a test body go before it does.
        Subject<TStrategy> m_s;
    };

    typedef testing::Types<Utils::details::NotificationStrategyThreadUnsafe,
                           Utils::details::NotificationStrategyThreadSafe> Strategies;
    // Runs each typed test once per strategy, so both have to show the same behaviour on one
    // thread.
    TYPED_TEST_SUITE(NotificationTest, Strategies);

    // Walking an empty list must also end read-only mode, or the subscription that follows would
    // be fatal.
    TYPED_TEST(NotificationTest, EmptyListNotifiesNobodyAndStaysWritable)
    {
        this->m_s.notification.NotifyAll(1);
        auto h = this->m_s.Subscribe("a");
        this->m_s.notification.NotifyAll(2);
        EXPECT_THAT(this->m_s.calls, ElementsAre("a:2"));
    }

    TYPED_TEST(NotificationTest, DeliversInSubscriptionOrderUntilReleased)
    {
        auto a = this->m_s.Subscribe("a");
        auto b = this->m_s.Subscribe("b");
        auto c = this->m_s.Subscribe("c");
        this->m_s.notification.NotifyAll(1);

        b.reset();
        this->m_s.notification.NotifyAll(2);
        a.reset();
        c.reset();
        this->m_s.notification.NotifyAll(3);

        EXPECT_THAT(this->m_s.calls, ElementsAre("a:1", "b:1", "c:1", "a:2", "c:2"));
        // Three subscriptions count up to 3 and three releases count down to 0; the notifications
        // in between report nothing.
        EXPECT_THAT(this->m_s.counts, ElementsAre(1, 2, 3, 2, 1, 0));
    }

    // Subscriptions are told apart by handle, not by function. The value 1 arrives twice; after
    // the first handle is released, 2 arrives once.
    TYPED_TEST(NotificationTest, SameFunctionTwiceIsTwoSubscriptions)
    {
        std::vector<int> got;
        const std::function<void (int)> fn = [&got](int v) { got.push_back(v); };
        auto first = this->m_s.notification.CreateHandle(fn);
        auto second = this->m_s.notification.CreateHandle(fn);
        this->m_s.notification.NotifyAll(1);
        first.reset();
        this->m_s.notification.NotifyAll(2);
        EXPECT_THAT(got, ElementsAre(1, 1, 2));
    }

    TYPED_TEST(NotificationTest, CopiesShareTheSubscription)
    {
        auto a = this->m_s.Subscribe("a");
        Utils::NotificationHandle copy = a;
        a.reset();
        this->m_s.notification.NotifyAll(1);
        copy.reset();
        this->m_s.notification.NotifyAll(2);
        EXPECT_THAT(this->m_s.calls, ElementsAre("a:1"));
        // Neither copying the handle nor releasing one of two copies reports a count; only the
        // release of the last copy does.
        EXPECT_THAT(this->m_s.counts, ElementsAre(1, 0));
    }

    TYPED_TEST(NotificationTest, HandleOutlivingTheNotificationDoesNothing)
    {
        // Declared outside the block, so that it still holds the subscription when the
        // notification is destroyed.
        Utils::NotificationHandle h;
        int countCalls = 0;
        {
            typename Subject<TypeParam>::NotificationT n([&countCalls](int) { ++countCalls; });
            h = n.CreateHandle([](int) {});
        }
        h.reset();
        // The one call comes from subscribing. Neither the end of the notification nor the late
        // release may report a count, since there is no list left to change.
        EXPECT_EQ(countCalls, 1);
    }

    TYPED_TEST(NotificationTest, ThrowingSubscriberStopsOnlyThisNotification)
    {
        bool fail = true;
        auto a = this->m_s.Subscribe("a");
        auto thrower = this->m_s.notification.CreateHandle([&fail](int) { if (fail) throw std::runtime_error("x"); });
        auto c = this->m_s.Subscribe("c");

        // The exception reaches the caller of NotifyAll, and c, which stands behind the thrower,
        // does not get the value 1.
        EXPECT_THROW(this->m_s.notification.NotifyAll(1), std::runtime_error);
        fail = false;
        // Read-only mode ended and, for the thread-safe strategy, the lock was
        // released: the list can be changed and notified again.
        auto d = this->m_s.Subscribe("d");
        // Notifies from a second thread because a lock that its owner may take again would hide a
        // missing release from this one. A lock left held would make the join hang.
        std::thread([this] { this->m_s.notification.NotifyAll(2); }).join();

        EXPECT_THAT(this->m_s.calls, ElementsAre("a:1", "a:2", "c:2", "d:2"));
    }

    // The first subscriber changes its argument before logging it, and the second must still see
    // the value as it was sent.
    TYPED_TEST(NotificationTest, EverySubscriberGetsItsOwnCopy)
    {
        typedef Utils::Notification<std::string, TypeParam> TextNotification;
        TextNotification n;
        std::vector<std::string> got;
        auto a = n.CreateHandle([&got](std::string s) { s += "!"; got.push_back(s); });
        auto b = n.CreateHandle([&got](std::string s) { got.push_back(s); });
        n.NotifyAll("v");
        EXPECT_THAT(got, ElementsAre("v!", "v"));
    }

    // A value that counts the copies made of it (moves are free).
    struct Counted
    {
        explicit Counted(std::string t) : text(std::move(t)) {}
        // Shares the counter of its source and adds one, so a single counter totals the copies
        // whichever object in the chain was copied.
        Counted(const Counted& other) : copies(other.copies), text(other.text) { ++*copies; }
        // A move takes the counter pointer along and leaves null behind, so a moved-from Counted
        // must not be copied: the increment would go through null.
        Counted(Counted&&) = default;
        // Deleted, so that code which would copy by assignment, and escape the count, does not
        // compile.
        Counted& operator=(const Counted&) = delete;
        Counted& operator=(Counted&&) = default;

        std::shared_ptr<int> copies = std::make_shared<int>(0);
        std::string text;
    };

    // Each subscriber before the last one gets a copy, the last one the value
    // itself; "last" is whoever is last when called, after releases made by
    // the subscribers before it.
    TYPED_TEST(NotificationTest, OnlySubscribersBeforeTheLastGetCopies)
    {
        typedef Utils::Notification<Counted, TypeParam> CountedNotification;
        struct Case
        {
            int subscribers;
            bool firstReleasesLast;
            int notified;
            int copies;
        };
        // Three subscribers without a release need two copies, and the third gets the value
        // itself. When the first one releases the third, the second becomes the last: two are
        // notified and one copy is made.
        for (const Case& c : {Case{1, false, 1, 0}, Case{3, false, 3, 2}, Case{3, true, 2, 1}})
        {
            CountedNotification n;
            std::vector<std::string> got;
            // Sized before the loop, so that back() is the last subscriber's handle whenever the
            // first subscriber runs.
            std::vector<Utils::NotificationHandle> handles(std::size_t(c.subscribers));
            // Handing CreateHandle a flag pointer is what permits a release during the walk;
            // without one, such a release is fatal, as the misuse cases show.
            bool released = false;
            for (std::size_t i = 0; i < handles.size(); ++i)
            {
                handles[i] = n.CreateHandle(
                    [&, i](Counted v) {
                        got.push_back(v.text);
                        if (i == 0 && c.firstReleasesLast) handles.back().reset();
                    },
                    &released);
            }
            Counted value("v");
            // Keeps the counter within reach, because value gives up its own pointer when it is
            // moved from.
            const std::shared_ptr<int> copies = value.copies;
            n.NotifyAll(std::move(value));
            EXPECT_EQ(got, std::vector<std::string>(std::size_t(c.notified), "v")) << c.subscribers;
            EXPECT_EQ(*copies, c.copies) << c.subscribers << " " << c.firstReleasesLast;
        }
    }

    // A release from inside a subscriber with a flag pointer: the subscription
    // is gone at once (never called again, not even later in the same walk),
    // and the list is cleaned when the walk ends.
    TYPED_TEST(NotificationTest, ReleaseWithFlagDuringNotification)
    {
        bool released = false;
        // Declared ahead of the first subscriber, which captures it by reference while it is still
        // empty and releases it once it has been filled.
        Utils::NotificationHandle late;
        auto first = this->m_s.notification.CreateHandle([&late](int) { late.reset(); });
        late = this->m_s.notification.CreateHandle([this](int v) { this->m_s.calls.push_back("late:" + std::to_string(v)); },
                                                   &released);
        auto last = this->m_s.Subscribe("last");
        // Drops the counts 1, 2 and 3 of the subscriptions, so the check after the walk sees only
        // what the walk itself reported.
        this->m_s.counts.clear();

        this->m_s.notification.NotifyAll(1);
        EXPECT_TRUE(released);
        // No count is reported, although the live subscriptions went from three to two.
        EXPECT_TRUE(this->m_s.counts.empty());
        this->m_s.notification.NotifyAll(2);
        EXPECT_THAT(this->m_s.calls, ElementsAre("last:1", "last:2"));

        // The dead entry is no longer in the list.
        last.reset();
        first.reset();
        // Two live entries go down to 1 and then 0. A dead entry still in the list would make
        // these 2 and 1.
        EXPECT_THAT(this->m_s.counts, ElementsAre(1, 0));
    }

    TYPED_TEST(NotificationTest, ForeachItemWalksLiveSubscriptions)
    {
        auto a = this->m_s.Subscribe("a");
        auto b = this->m_s.Subscribe("b");
        int visited = 0;
        // Calling Notify on a single item reaches that subscriber alone; no NotifyAll takes part
        // here.
        this->m_s.notification.ForeachItem([&visited](typename Subject<TypeParam>::NotificationT::HandleImpl* p)
        {
            p->Notify(9);
            ++visited;
        });
        EXPECT_EQ(visited, 2);
        EXPECT_THAT(this->m_s.calls, ElementsAre("a:9", "b:9"));
    }

    // Each misuse from inside a subscriber, for one strategy, as a scenario
    // run in a process of its own.
    template<class TStrategy>
    void CheckMisuseIsFatal()
    {
        typedef Utils::Notification<int, TStrategy> NotificationT;
        const struct
        {
            const char* name;
            // Runs inside a subscriber while NotifyAll walks the list. It gets that notification
            // and the subscriber's only handle, which was made without a flag pointer.
            std::function<void (NotificationT&, Utils::NotificationHandle&)> inside;
            // Part of the assertion text expected on stderr, which tells the intended failure from
            // some other death by the same signal.
            const char* text;
        } cases[] =
        {
            {"notify", [](NotificationT& n, Utils::NotificationHandle&) { n.NotifyAll(2); }, "!m_readOnlyMode"},
            {"subscribe", [](NotificationT& n, Utils::NotificationHandle&) { n.CreateHandle([](int) {}); }, "!m_readOnlyMode"},
            {"release last handle", [](NotificationT&, Utils::NotificationHandle& h) { h.reset(); }, "Read only mode"},
            {"destroy", [](NotificationT& n, Utils::NotificationHandle&) { n.~NotificationT(); }, "!m_readOnlyMode"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // The block runs in a child process and builds its own notification there, so the
            // parent goes on to the next case unharmed.
            EXPECT_EXIT(
                {
                    NotificationT n;
                    Utils::NotificationHandle h;
                    h = n.CreateHandle([&](int) { c.inside(n, h); });
                    n.NotifyAll(1);
                },
                testing::KilledBySignal(SIGTERM), HasSubstr(c.text));
        }
        // An empty function is refused when it is subscribed, not at the first notification.
        EXPECT_EXIT(NotificationT().CreateHandle(typename NotificationT::Fn()), testing::KilledBySignal(SIGTERM),
                    HasSubstr(">>>\nfn\n<<<"));
    }

    // The thread-safe strategy has to pass the same cases: misuse on the notifying thread must end
    // in an assertion, not in a wait for its own lock.
    TEST(NotificationDeathTest, MisuseIsFatal)
    {
        CheckMisuseIsFatal<Utils::details::NotificationStrategyThreadUnsafe>();
        CheckMisuseIsFatal<Utils::details::NotificationStrategyThreadSafe>();
    }

    typedef Utils::Notification<int, Utils::details::NotificationStrategyThreadSafe> SafeNotification;

    // A subscription from another thread waits for the running notification
    // and is not called by it.
    TEST(NotificationThreadSafe, SubscribeFromAnotherThreadWaitsForTheNotification)
    {
        SafeNotification n;
        std::vector<std::string> calls;
        // Atomic, because the subscriber polls it while the other thread may be setting it.
        std::atomic<bool> subscribed{false};
        std::promise<void> starting;
        std::future<void> startingFuture = starting.get_future();
        std::thread other;
        // Lives outside the thread, so the subscription is still there for the second notification
        // after the thread has ended.
        Utils::NotificationHandle late;

        auto first = n.CreateHandle([&](int v)
        {
            calls.push_back("first:" + std::to_string(v));
            // Only the value 1 starts the thread. A second run would set the promise again, which
            // a promise does not allow.
            if (v != 1) return;
            other = std::thread([&]
            {
                starting.set_value();
                late = n.CreateHandle([&](int w) { calls.push_back("late:" + std::to_string(w)); });
                subscribed = true;
            });
            // Makes sure the other thread is running, so the short wait below is not used up by
            // its start.
            startingFuture.wait();
            // Give a missing lock every chance to show.
            EXPECT_FALSE(TestSupport::WaitUntil([&] { return subscribed.load(); }, std::chrono::milliseconds(20)));
        });

        n.NotifyAll(1);
        // Has to come after NotifyAll returns. Joined inside the subscriber, the two threads would
        // wait for each other.
        other.join();
        EXPECT_TRUE(subscribed);
        n.NotifyAll(2);
        EXPECT_THAT(calls, ElementsAre("first:1", "first:2", "late:2"));
    }

    // Subscribing, releasing and notifying from several threads at once keep
    // the list whole; the count comes back to zero.
    TEST(NotificationThreadSafe, ConcurrentUseKeepsTheListWhole)
    {
        // Starts at a value that is no valid count, so the 0 at the end must come from the
        // callback.
        std::atomic<int> lastCount{-1};
        std::atomic<long> delivered{0};
        SafeNotification n([&lastCount](int count) { lastCount = count; });

        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back([&]
            {
                for (int i = 0; i < 500; ++i)
                {
                    // The handle goes at the end of each pass, so every thread subscribes and
                    // releases 500 times while the others notify.
                    auto h = n.CreateHandle([&delivered](int) { ++delivered; });
                    n.NotifyAll(i);
                }
            });
        }
        for (std::thread& t : threads) t.join();

        EXPECT_EQ(lastCount, 0);
        // Each of the 2000 notifications finds at least the subscription its own thread just made.
        // Those of other threads may add more, so only the lower bound is fixed.
        EXPECT_GE(delivered, 4 * 500);
    }
}
