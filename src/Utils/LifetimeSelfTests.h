#pragma once
// Self-tests of guarded values and weak references. A failed check throws
// ESS::TutException with the checked condition's text.
//
//  - MutexedTest: the simple uses of Utils::Mutexed, then a counter that
//    starts 256 below 2^32 and that 64 threads (512 on Windows) raise by 1024
//    each under its lock; it must end past 2^32 with no update lost.
//  - MutexedCounterTest<T>: that counter case over a counter of type T.
//  - WeakRefTest: references handed out by a host, released, compared, and
//    emptied when the host goes.
//
// Called on any one thread; the counter case starts and joins its own
// threads named "test".

#include "Platform/OsVersion.h"
#include "Utils/Mutexed.h"
#include "Utils/ThreadRunFn.h"
#include "Utils/TutAssert.h"

#include <memory>
#include <vector>

namespace Utils
{
    // The counter case's thread count: 512 on Windows, 64 elsewhere.
    int MutexedTestThreads();

    template<class TCounter>
    void MutexedCounterTest(int threads)
    {
        const unsigned long start = 4294967040UL;
        const int rounds = 1024;
        Mutexed<TCounter, Platform::MutexRecursive> counter(static_cast<TCounter>(start));
        std::vector<std::unique_ptr<IVirtualDestroy>> owners;
        for (int i = 0; i < threads; ++i)
        {
            auto body = [counter]() {
                for (int r = 0; r < rounds; ++r)
                {
                    auto p = counter.LockPtr();
                    ++*p;
                }
            };
            std::unique_ptr<IVirtualDestroy> owner = CreateThreadRunFn(body, "test");
            if (!owner) ESS_HALT(L"Null pointer in 'push_back()'");
            owners.push_back(std::move(owner));
        }
        for (auto& owner : owners) owner.reset();     // joins, in start order

        const unsigned long val = start + static_cast<unsigned long>(threads) * rounds;
        auto p = counter.LockPtr();
        TUT_ASSERT(*p == val);
    }

    void MutexedTest();
    void WeakRefTest();
}
