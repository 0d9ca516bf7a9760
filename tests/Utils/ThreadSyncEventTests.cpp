// Utils::ThreadSyncEvent: one-shot signal between threads; no lost ready
// signal; waits with and without limit; who may wait and who may ready.

#include "Utils/ThreadSyncEvent.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace
{
    using Utils::ThreadSyncEvent;
    using Clock = std::chrono::steady_clock;

    long ElapsedMs(Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
}

TEST(ThreadSyncEvent, ReadyBeforeWaitIsNotLost)
{
    for (Platform::dword ms : {Platform::dword(0), Platform::dword(10000), ThreadSyncEvent::Infinite})
    {
        SCOPED_TRACE(ms);
        const auto event = boost::make_shared<ThreadSyncEvent>();
        std::thread([event] { ThreadSyncEvent::Ready(event); }).join();
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(event->Wait(ms));
        EXPECT_LT(ElapsedMs(start), 5000);
    }
}

TEST(ThreadSyncEvent, TimedWaitWithoutReadyTimesOut)
{
    for (Platform::dword ms : {Platform::dword(0), Platform::dword(50)})
    {
        SCOPED_TRACE(ms);
        const auto event = boost::make_shared<ThreadSyncEvent>();
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(event->Wait(ms));
        EXPECT_GE(ElapsedMs(start), static_cast<long>(ms) - 1);
        // A late Ready still completes, and the event may then go.
        std::thread([event] { ThreadSyncEvent::Ready(event); }).join();
    }
}

// The readier starts late on purpose, so that a wait without limit that was
// mistaken for a short or an already expired one would show; the result
// does not depend on the delay.
TEST(ThreadSyncEvent, WaitWithoutLimitEndsOnReady)
{
    const auto event = boost::make_shared<ThreadSyncEvent>();
    std::thread readier([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ThreadSyncEvent::Ready(event);
    });
    EXPECT_TRUE(event->Wait(ThreadSyncEvent::Infinite));
    readier.join();
}

TEST(ThreadSyncEvent, UnboundEventAcceptsAnyThread)
{
    // Created here, waited on elsewhere, made ready here.
    const auto event = boost::make_shared<ThreadSyncEvent>(false);
    bool woken = false;
    std::thread waiter([event, &woken] { woken = event->Wait(ThreadSyncEvent::Infinite); });
    ThreadSyncEvent::Ready(event);
    waiter.join();
    EXPECT_TRUE(woken);

    // Created and made ready elsewhere, waited on here by its creator.
    const auto own = boost::make_shared<ThreadSyncEvent>(false);
    own->Ready();
    EXPECT_TRUE(own->Wait(0));
}

TEST(ThreadSyncEvent, ManyRoundTrips)
{
    struct RoundTrip
    {
        boost::shared_ptr<ThreadSyncEvent> ping = boost::make_shared<ThreadSyncEvent>(false);
        boost::shared_ptr<ThreadSyncEvent> pong = boost::make_shared<ThreadSyncEvent>();
    };
    const std::vector<RoundTrip> trips(5000);
    std::thread other([&trips] {
        for (const RoundTrip& trip : trips)
        {
            EXPECT_TRUE(trip.ping->Wait(ThreadSyncEvent::Infinite));
            ThreadSyncEvent::Ready(trip.pong);
        }
    });
    for (const RoundTrip& trip : trips)
    {
        ThreadSyncEvent::Ready(trip.ping);
        EXPECT_TRUE(trip.pong->Wait(ThreadSyncEvent::Infinite));
    }
    other.join();
}

TEST(ThreadSyncEventDeathTest, MisuseIsFatal)
{
    const auto assertion = [](const std::string& text) {
        return TestSupport::ContainsInOrder({">>>\n" + text + "\n<<<"});
    };
    TestSupport::ExpectDeaths({
        {"wait off the bound thread",
         [] {
             const auto event = boost::make_shared<ThreadSyncEvent>();
             std::thread([event] { event->Wait(0); }).join();
         },
         SIGTERM, assertion("Platform::Thread::GetCurrentThreadID() == m_waitThreadID.get()")},
        {"ready by the bound waiter",
         [] {
             ThreadSyncEvent event;
             event.Ready();
         },
         SIGTERM, assertion("Platform::Thread::GetCurrentThreadID() != m_waitThreadID.get()")},
        {"destroyed never ready", [] { ThreadSyncEvent event; }, SIGTERM, assertion("m_readyDone.Get()")},
        {"destroyed after a timed-out wait",
         [] {
             ThreadSyncEvent event;
             event.Wait(1);
         },
         SIGTERM, assertion("m_readyDone.Get()")},
        {"null event", [] { ThreadSyncEvent::Ready(boost::shared_ptr<ThreadSyncEvent>()); }, SIGTERM,
         assertion("px != 0")},
    });
}
