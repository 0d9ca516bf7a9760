// Utils::LockGuard: locks for its scope over any lockable; an exception from
// the unlock ends the process.

#include "Utils/LockGuard.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace
{
    // Counts lock and unlock calls on a stand-alone lock type, so the tests can see that the guard
    // calls each exactly once around its block.
    struct CountingLock
    {
        int locks = 0;
        int unlocks = 0;
        bool throwOnUnlock = false;

        void lock() { ++locks; }
        void unlock()
        {
            ++unlocks;
            if (throwOnUnlock)
            {
                throw std::runtime_error("unlock failed");
            }
        }
    };
}

TEST(LockGuard, LocksForItsScope)
{
    CountingLock lock;
    {
        Utils::LockGuard guard(lock);
        EXPECT_EQ(lock.locks, 1);
        EXPECT_EQ(lock.unlocks, 0);
    }
    EXPECT_EQ(lock.locks, 1);
    EXPECT_EQ(lock.unlocks, 1);
}

TEST(LockGuardDeathTest, ThrowingUnlockHalts)
{
    TestSupport::ExpectDeath(
        [] {
            CountingLock lock;
            lock.throwOnUnlock = true;
            // The guard's destructor calls unlock when the lambda ends, and the throw starts
            // there. The process has to end by SIGTERM instead of the exception reaching the
            // caller.
            Utils::LockGuard guard(lock);
        },
        SIGTERM,
        TestSupport::ContainsInOrder({"Halt on unexpected exception at location Utils::LockGuard\n",
                                      "runtime_error", "unlock failed"}));
}
