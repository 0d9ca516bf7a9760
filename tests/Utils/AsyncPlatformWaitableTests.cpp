// Asynchronous waiters: the end of a wait is posted to the owner through its
// cross-thread reference; a waiter destroyed first posts nothing and breaks
// or stops its wait, unless told to let the wait end by itself.

#include "Utils/AsyncPlatformWaitable.h"

#include "ManualQueue.h"
#include "Platform/PlatformThread.h"
#include "Support/DeathTest.h"

#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

using testing::ElementsAre;

namespace
{
    using Host = Utils::CtRefImpl::CrossThreadRefHostEx<true>;

    // What the test sees of a waitable that the waiter owns.
    struct Outside
    {
        // Guards the fields below while the waiter's thread runs. The tests read them without it
        // only where that thread no longer touches them.
        std::mutex mutex;
        std::condition_variable changed;
        bool happened = false;
        bool broken = false;
        int breaks = 0;
        int waits = 0;
        std::string waitingThread;

        // Until the waiter thread is inside its first wait.
        void WaitForWaiting()
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return waits > 0; });
        }

        void Fire()
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The flag stays set, so a wait that begins after Fire ends at once and a test need
            // not care which comes first.
            happened = true;
            changed.notify_all();
        }
    };

    class FakeWaitable : public Platform::IBreakingWaitable
    {
    public:
        // The state is shared because the waiter owns and destroys this object, while the test
        // still reads the counters afterwards.
        FakeWaitable(boost::shared_ptr<Outside> outside, bool breakable)
            : m_outside(std::move(outside)), m_breakable(breakable)
        {
        }

        bool Wait(const Platform::Interval& interval) override
        {
            std::unique_lock<std::mutex> lock(m_outside->mutex);
            m_outside->waitingThread = Platform::Thread::GetCurrentThreadName();
            ++m_outside->waits;
            // Wakes WaitForWaiting, which sleeps on the same condition variable as the wait below.
            m_outside->changed.notify_all();
            const auto done = [&] { return m_outside->happened || m_outside->broken; };
            if (interval.IsInfinite())
            {
                m_outside->changed.wait(lock, done);
            }
            else
            {
                // A timed wait may end with neither flag set; the caller then sees false and can
                // wait again.
                m_outside->changed.wait_for(lock, std::chrono::milliseconds(interval.Ms()), done);
            }
            // Reports only the event itself, so a broken wait returns false just like one that
            // timed out.
            return m_outside->happened;
        }

        void Break() override
        {
            std::lock_guard<std::mutex> lock(m_outside->mutex);
            // Set for good, as Fire does with its flag, so a break that arrives just before the
            // wait is not lost.
            m_outside->broken = true;
            ++m_outside->breaks;
            m_outside->changed.notify_all();
        }

        bool BreakIsSupported() const override { return m_breakable; }

    private:
        boost::shared_ptr<Outside> m_outside;
        const bool m_breakable;
    };

    class AsyncWaitableTest : public testing::TestWithParam<bool>
    {
    protected:
        std::unique_ptr<Utils::IVirtualDestroy> Start(bool noBreakOnDestroy, const std::string& name = {})
        {
            // The callback goes through the host's reference and runs only when the queue is run,
            // so calls is touched on the test's thread alone and can be a plain int.
            const auto callback = host.MakeRef([this] { ++calls; });
            return Utils::AsyncWaitable(std::make_unique<FakeWaitable>(outside, GetParam()),
                                        Utils::AsyncWaitableSetup{callback, noBreakOnDestroy, 5, name});
        }

        // Must stay declared before the host, which is built on it and so has to be destroyed
        // first.
        ManualQueue queue;
        Host host{queue};
        boost::shared_ptr<Outside> outside = boost::make_shared<Outside>();
        int calls = 0;
    };
}

// The parameter is what BreakIsSupported returns, so each test runs once with a polled wait and
// once with a breakable one.
INSTANTIATE_TEST_SUITE_P(BreakableOrPolled, AsyncWaitableTest, testing::Bool());

TEST_P(AsyncWaitableTest, EndOfTheWaitIsPostedToTheOwner)
{
    auto waiter = Start(false);
    outside->Fire();
    ASSERT_TRUE(queue.WaitForSize(1));
    // The end of the wait is only queued so far; the callback runs in RunAll, on this thread.
    EXPECT_EQ(calls, 0);
    queue.RunAll();
    EXPECT_EQ(calls, 1);
    waiter.reset();
    // With no name given, the waiter's thread is called AsyncWaitable, followed by the name of the
    // thread that started it.
    EXPECT_EQ(outside->waitingThread, "AsyncWaitable/" + Platform::Thread::GetCurrentThreadName());
}

TEST_P(AsyncWaitableTest, WaiterDestroyedFirstPostsNothing)
{
    auto waiter = Start(false, "Named");
    // Makes sure that the wait has begun. Otherwise the destruction might come before it, with no
    // thread name recorded.
    outside->WaitForWaiting();
    waiter.reset();
    // A breakable wait is broken; a polled one stops after its poll.
    EXPECT_EQ(outside->breaks, GetParam() ? 1 : 0);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(outside->waitingThread, "Named/" + Platform::Thread::GetCurrentThreadName());
}

TEST_P(AsyncWaitableTest, NoBreakOnDestroyWaitsForTheEvent)
{
    auto waiter = Start(true);
    outside->WaitForWaiting();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        waiter.reset();
        destroyed = true;
    });
    EXPECT_FALSE(destroyed);
    // Has to come before the join: the destructor waits for this event, so the join would never
    // return without it.
    outside->Fire();
    destroyer.join();
    // Zero in both modes: even a wait that can be broken is left to end by itself.
    EXPECT_EQ(outside->breaks, 0);
}

TEST(AsyncWaitableDeath, NullWaitableIsFatal)
{
    TestSupport::ExpectDeath(
        [] {
            ManualQueue queue;
            Host host(queue);
            // The callback is a proper one, so the null waitable is the only thing to object to.
            Utils::AsyncWaitable(nullptr, Utils::AsyncWaitableSetup{host.MakeRef([] {}), false, 5, ""});
        },
        SIGTERM, testing::HasSubstr(">>>\nm_waitable\n<<<\n"));
}
