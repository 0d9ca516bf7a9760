// Platform::Mutex and Platform::MutexRecursive exclude other threads.

#include "Platform/PlatformMutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    // Several threads increment a plain counter under the lock; a lock that
    // lets two threads in loses increments (and TSan reports the race).
    template<class TMutex>
    long CountUnderLock(int threads, int perThread)
    {
        TMutex mutex;
        long counter = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
        {
            workers.emplace_back([&] {
                for (int i = 0; i < perThread; ++i)
                {
                    mutex.lock();
                    ++counter;
                    mutex.unlock();
                }
            });
        }
        for (std::thread& w : workers)
        {
            w.join();
        }
        return counter;
    }
}

TEST(PlatformMutex, ExcludesOtherThreads)
{
    EXPECT_EQ(CountUnderLock<Platform::Mutex>(4, 20000), 80000);
    EXPECT_EQ(CountUnderLock<Platform::MutexRecursive>(4, 20000), 80000);
}
