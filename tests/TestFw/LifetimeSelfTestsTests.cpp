// The guarded-value and weak-reference self-tests pass; the counter case
// catches a counter too narrow for its final value.

#include "SelfTestFixture.h"

#include "Utils/LifetimeSelfTests.h"

#include <gtest/gtest.h>

namespace
{
    using namespace TestFwTests;

    TEST(LifetimeSelfTests, MutexedAndWeakRefTestsPass)
    {
        EXPECT_EQ(Utils::MutexedTestThreads(), 64);
        EXPECT_NO_THROW(Utils::MutexedTest());
        EXPECT_NO_THROW(Utils::WeakRefTest());
    }

    TEST(LifetimeSelfTests, CounterCaseFailsOnA32BitCounter)
    {
        ExpectCheckFails([] { Utils::MutexedCounterTest<unsigned int>(Utils::MutexedTestThreads()); }, "*p == val");
    }
}
