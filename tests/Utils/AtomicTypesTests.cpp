// Utils::AtomicInt and Utils::AtomicBool shared between threads.

#include "Utils/AtomicTypes.h"

#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(AtomicInt, LoadStoreAndCounting)
{
    Utils::AtomicInt value(-3);
    EXPECT_EQ(value.AtomicLoad(), -3);
    value.AtomicStore(10);
    EXPECT_EQ(value.Get(), 10);
    EXPECT_EQ(value.Inc(), 11);
    EXPECT_EQ(value.Dec(), 10);
}

TEST(AtomicInt, ConcurrentIncrementsAndDecrementsBalance)
{
    Utils::AtomicInt counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < 20000; ++i)
            {
                if (t % 2 == 0)
                {
                    counter.Inc();
                }
                else
                {
                    counter.Dec();
                }
            }
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(counter.AtomicLoad(), 0);
}

// A flag published with a release store makes the data written before it
// visible to the thread that sees the flag.
TEST(AtomicBool, PublishesDataWrittenBeforeIt)
{
    Utils::AtomicBool ready;
    EXPECT_FALSE(ready.Get());
    int data = 0;
    std::thread writer([&] {
        data = 42;
        ready.Set(true);
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return ready.Get(); }));
    EXPECT_EQ(data, 42);
    writer.join();
    ready.Set(false);
    EXPECT_FALSE(ready.Get());
}
