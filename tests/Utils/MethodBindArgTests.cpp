// Utils::MethodBindArg: copies call the same function; one without a target
// is fatal when called.

#include "Utils/MethodBindArg.h"

#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    // Binds a free function in a MethodBindArg and calls it through the original, a copy and an
    // assigned object, which all write to one global log. The log outlives each test, so a test
    // that reads it must clear it first.
    std::vector<std::string> g_texts;
    void RecordText(std::string text)
    {
        g_texts.push_back(text + "!");
    }

    TEST(MethodBindArgTest, CopiesCallTheSameFunction)
    {
        g_texts.clear();
        const Utils::MethodBindArg<std::string> bound(&RecordText);
        const Utils::MethodBindArg<std::string> copy = bound;
        // Starts without a target, so the assignment has to bring the function with it.
        Utils::MethodBindArg<std::string> assigned;
        assigned = copy;
        bound("a");
        copy("b");
        assigned("c");
        EXPECT_EQ(g_texts, (std::vector<std::string>{"a!", "b!", "c!"}));
    }

    TEST(MethodBindArgDeathTest, CallWithoutATargetIsFatal)
    {
        TestSupport::ExpectDeath([] { Utils::MethodBindArg<std::string>()("x"); }, SIGTERM,
                                 testing::HasSubstr("m_call != 0"));
    }
}
