// The per-thread allocator slot and the scopes that set it.

#include "Utils/ThreadAlloc.h"

#include "Support/DeathTest.h"

#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace
{
    // Hands out no memory and frees nothing. The tests here only compare which allocator object is
    // current, so nothing is ever allocated through it.
    class NullAlloc : public Utils::IRawAlloc
    {
    public:
        unsigned char* Alloc(unsigned long) override { return nullptr; }
        void Free(unsigned char*) override {}
    };

    boost::shared_ptr<Utils::IRawAlloc> MakeAlloc()
    {
        return boost::make_shared<NullAlloc>();
    }
}

TEST(ThreadAlloc, FreshThreadHasNoAllocator)
{
    const auto mine = MakeAlloc();
    Utils::SetThreadAlloc(mine);
    // Starts as the non-null allocator, so a null afterwards can only have come from the new
    // thread's own slot.
    boost::shared_ptr<Utils::IRawAlloc> seen = mine;
    std::thread([&] { seen = Utils::GetThreadAlloc(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(Utils::GetThreadAlloc(), mine);
    // The test runner's thread lives on after this test, so its slot is emptied by hand. The tests
    // below use a thread of their own instead, and their slot ends with it.
    Utils::SetThreadAlloc(nullptr);
}

TEST(ThreadAlloc, NestedScopesRestoreWhatWasCurrent)
{
    std::thread([] {
        const auto base = MakeAlloc();
        Utils::SetThreadAlloc(base);
        {
            const auto outer = MakeAlloc();
            Utils::ThreadScopeAlloc outerScope(outer);
            EXPECT_EQ(Utils::GetThreadAlloc(), outer);
            {
                const auto inner = MakeAlloc();
                Utils::ThreadScopeAlloc innerScope(inner);
                EXPECT_EQ(Utils::GetThreadAlloc(), inner);
            }
            EXPECT_EQ(Utils::GetThreadAlloc(), outer);
        }
        EXPECT_EQ(Utils::GetThreadAlloc(), base);
    }).join();
}

TEST(ThreadAlloc, ScopeDoesNotKeepThePreviousAllocatorAlive)
{
    std::thread([] {
        auto previous = MakeAlloc();
        const boost::weak_ptr<Utils::IRawAlloc> watch = previous;
        Utils::SetThreadAlloc(previous);
        // Leaves the thread's slot as the last owner, so the weak pointer expires as soon as the
        // scope replaces the slot's content.
        previous.reset();
        {
            Utils::ThreadScopeAlloc scope(MakeAlloc());
            EXPECT_TRUE(watch.expired());
        }
        // The earlier allocator is already gone, so the scope has nothing to restore and the slot
        // ends up null.
        EXPECT_EQ(Utils::GetThreadAlloc(), nullptr);
    }).join();
}

TEST(ThreadAllocDeath, ScopeEndedWhileAnotherAllocatorIsCurrentIsFatal)
{
    TestSupport::ExpectDeath(
        [] {
            Utils::ThreadScopeAlloc scope(MakeAlloc());
            // Replaces the scope's allocator behind its back. The check fails in the scope's
            // destructor, at the end of this lambda.
            Utils::SetThreadAlloc(MakeAlloc());
        },
        SIGTERM, testing::HasSubstr(">>>\nGetThreadAlloc() == m_cur\n<<<\n"));
}
