// Delayed functors of one object: each has its own timer, a one-shot item
// goes after its run while the others stay, and a repeating one keeps
// running beside it until the object goes.

#include "iCoreTestKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace iCoreTest;

TEST(DelayedFunctors, OneShotAndRepeatingItemsOfOneObjectRunIndependently)
{
    auto thread = MakeThread("Items");
    Journal journal;
    auto object = MakeObject(*thread);
    object->PutFunctor([&] { journal.Add("once"); }, 30, false);
    object->PutFunctor([&] { journal.Add("tick"); }, 5, true);
    object->PutFunctor([&] { journal.Add("later"); }, 60, false);
    // Runs until both one-shot items have run and the repeating one has
    // gone on after them.
    for (;;)
    {
        ASSERT_TRUE(journal.WaitForSize(journal.Size() + 1));
        const auto entries = journal.Entries();
        const auto later = std::find(entries.begin(), entries.end(), "later");
        if (later != entries.end() && std::find(later, entries.end(), "tick") != entries.end())
        {
            break;
        }
    }
    std::size_t atDestruction = 0;
    RunOn(*thread, [&] {
        atDestruction = journal.Size();
        object.reset();
    });
    ASSERT_NO_FATAL_FAILURE(PassTimeOn(*thread, 50));
    const auto entries = journal.Entries();
    EXPECT_EQ(entries.size(), atDestruction);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "once"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "later"), 1);
    EXPECT_GE(std::count(entries.begin(), entries.end(), "tick"), 2);
}
