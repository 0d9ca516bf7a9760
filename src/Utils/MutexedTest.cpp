/*
 * Exercises Mutexed on one thread with a move-only value, a struct and a shared body, then hands a
 * platform-dependent thread count to MutexedCounterTest.
 */
#include "Utils/LifetimeSelfTests.h"

#include <memory>

namespace Utils
{
    namespace
    {
        struct Item
        {
            int m_value = 0;
        };

        void SimpleCases()
        {
            Mutexed<std::unique_ptr<int>> owner(std::make_unique<int>(10));
            {
                auto p = owner.LockPtr();
                // The first star reaches the unique_ptr, the second its int, which goes from 10 to
                // 11 under the lock.
                ++**p;
            }

            Mutexed<Item> item;
            {
                auto p = item.LockPtr();
                p->m_value = 1;
            }
            {
                auto p = item.LockPtr();
                p->m_value += 1;
                p->m_value += 1;
            }

            Mutexed<int, Platform::MutexRecursive> first(0);
            Mutexed<int, Platform::MutexRecursive> second(1);
            // The body holding 0 loses its last owner here.
            first = second;     // both share one body now
        }
    }

    int MutexedTestThreads()
    {
        return Platform::OsVersion::IsOSWin() ? 512 : 64;
    }

    void MutexedTest()
    {
        SimpleCases();
        MutexedCounterTest<unsigned long>(MutexedTestThreads());
    }
}
