// Platform::WaitThread: a bounded wait for the end of a POSIX thread.

#include "Platform/PlatformThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>

namespace
{
    using Clock = std::chrono::steady_clock;

    // A raw POSIX thread that runs until released. The body holds its own
    // share of the state, so a detached body may outlive this object.
    class BlockedThread
    {
    public:
        explicit BlockedThread(bool detached)
        {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
            auto arg = std::make_unique<std::shared_ptr<State>>(m_state);
            EXPECT_EQ(pthread_create(&m_thread, &attr, &Body, arg.get()), 0);
            arg.release();
            pthread_attr_destroy(&attr);
            m_state->started.get_future().wait();
        }

        void* Id() const { return reinterpret_cast<void*>(m_thread); }

        void Release() { m_state->release.set_value(); }

    private:
        struct State
        {
            std::promise<void> started;
            std::promise<void> release;
        };

        static void* Body(void* arg)
        {
            const std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(arg));
            std::future<void> released = (*state)->release.get_future();
            (*state)->started.set_value();
            released.wait();
            return nullptr;
        }

        std::shared_ptr<State> m_state = std::make_shared<State>();
        pthread_t m_thread{};
    };

    long MsSince(Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
}

TEST(WaitThread, OwnIdFailsAtOnce)
{
    EXPECT_EQ(Platform::WaitThread(Platform::GetCurrentThreadID(), 10000), Platform::WaitThreadFailed);
}

TEST(WaitThread, EndedThreadIsJoined)
{
    BlockedThread thread(false);
    thread.Release();
    EXPECT_EQ(Platform::WaitThread(thread.Id(), 10000), Platform::WaitThreadEnded);
}

TEST(WaitThread, DetachedThreadCountsAsEnded)
{
    BlockedThread thread(true);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Platform::WaitThread(thread.Id(), 10000), Platform::WaitThreadEnded);
    EXPECT_LT(MsSince(start), 5000);
    thread.Release();
}

// 999 ms makes the deadline's nanoseconds pass one second for nearly every
// start time; the wait must still last the full time.
TEST(WaitThread, RunningThreadTimesOutAfterFullWait)
{
    for (int ms : {50, 999})
    {
        SCOPED_TRACE(ms);
        BlockedThread thread(false);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Platform::WaitThread(thread.Id(), ms), Platform::WaitThreadTimeout);
        EXPECT_GE(MsSince(start), ms - 1);
        // The timed-out wait left the thread joinable.
        thread.Release();
        EXPECT_EQ(pthread_join(reinterpret_cast<pthread_t>(thread.Id()), nullptr), 0);
    }
}
