// Utils::Concater and Utils::ConcatenateElements: texts joined in order with
// "," (or a given separator), nothing for nothing, and the fatal empty text
// function.

#include "Support/DeathTest.h"
#include "Utils/Concater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    // The text differs from the element, so a result of "6,2,4" for 3, 1, 2 shows both that the
    // function was applied and that the order was kept.
    std::string Doubled(const int& value)
    {
        return std::to_string(value * 2);
    }

    TEST(ConcatenateElements, JoinsTheElementsTextsInOrderWithAComma)
    {
        EXPECT_EQ(Utils::ConcatenateElements(std::vector<int>{3, 1, 2}, Doubled), "6,2,4");
        EXPECT_EQ(Utils::ConcatenateElements(std::vector<int>{5}, Doubled), "10");
        EXPECT_EQ(Utils::ConcatenateElements(std::vector<int>{}, Doubled), "");
        // Empty texts keep their places.
        EXPECT_EQ(Utils::ConcatenateElements(std::vector<std::string>{"", "a", ""},
                                             [](const std::string& s) { return s; }),
                  ",a,");
    }

    TEST(Concater, GivenSeparator)
    {
        Utils::Concater concater(" | ");
        // Without any text there is no separator either.
        EXPECT_EQ(concater.Result(), "");
        concater.Add("Parent");
        concater.Add("Keyboard");
        // The separator stands only between texts: two texts, one " | ", none at either end.
        EXPECT_EQ(concater.Result(), "Parent | Keyboard");
    }

    TEST(ConcatenateElementsDeathTest, EmptyTextFunctionIsFatal)
    {
        // A std::function without a target must stop at the assertion on extractFn, not throw
        // std::bad_function_call at the first element.
        TestSupport::ExpectDeath(
            [] { Utils::ConcatenateElements(std::vector<int>{1}, std::function<std::string(const int&)>()); },
            SIGTERM, TestSupport::ContainsInOrder({">>>\nextractFn\n<<<"}));
    }
}
