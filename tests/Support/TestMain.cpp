// The main of every test executable. Death tests fork from a process that
// already runs Qt and platform threads, so they re-execute the binary.

#include "Support/DeathTestFolder.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int result = RUN_ALL_TESTS();
    if (!TestSupport::DeathTestFolder::InDeathTestChild())
    {
        TestSupport::DeathTestFolder::RemoveChildLeftovers();
    }
    return result;
}
