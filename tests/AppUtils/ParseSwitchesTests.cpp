// Switch lists: items with their values, and the two refusals.

#include "AppUtils/ParseSwitches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Items = std::vector<std::pair<std::wstring, std::vector<std::wstring>>>;

    // An empty error means the list was accepted. The name becomes part of the test's name, so it
    // must be unique and made of letters, digits or underscores.
    struct SwitchCase
    {
        std::string name;
        std::vector<std::wstring> args;
        std::wstring error;
        Items items;
    };

    class ParseSwitchesTest : public testing::TestWithParam<SwitchCase>
    {
    };

    TEST_P(ParseSwitchesTest, GivesItemsOrTheReason)
    {
        const SwitchCase& c = GetParam();
        const AppUtils::SwitchParserResult result = AppUtils::ParseSwitches(c.args);
        EXPECT_EQ(result.m_error, c.error);
        Items items;
        // Flattened to pairs in a vector, not a map, so that the order and repeated names are
        // compared as well.
        for (const AppUtils::CmdItem& item : result.m_items) items.emplace_back(item.m_name, item.m_values);
        EXPECT_EQ(items, c.items);
    }

    // For "--a 1 2 --b" the values 1 and 2 belong to a, and b gets none. Only a double dash starts
    // a switch, so "-5" can be a value. A refusal returns no items, even if some were read before
    // the faulty argument.
    INSTANTIATE_TEST_SUITE_P(Cases, ParseSwitchesTest, testing::Values(
        SwitchCase{"NoArguments", {}, L"", {}},
        SwitchCase{"ValuesFollowTheirSwitch", {L"--a", L"1", L"2", L"--b"}, L"", {{L"a", {L"1", L"2"}}, {L"b", {}}}},
        SwitchCase{"RepeatedNameKeepsEachOccurrence", {L"--a", L"1", L"--a", L"2"}, L"", {{L"a", {L"1"}}, {L"a", {L"2"}}}},
        SwitchCase{"SingleDashValueIsAValue", {L"--n", L"-5"}, L"", {{L"n", {L"-5"}}}},
        SwitchCase{"FirstArgumentNotASwitch", {L"x", L"--a"}, L"First arg is not switch", {}},
        SwitchCase{"SingleDashIsNoSwitch", {L"-a"}, L"First arg is not switch", {}},
        SwitchCase{"EmptyFirstArgument", {L""}, L"First arg is not switch", {}},
        SwitchCase{"EmptySwitchDropsEarlierItems", {L"--a", L"--"}, L"Empty switch", {}},
        SwitchCase{"EmptySwitchFirst", {L"--", L"1"}, L"Empty switch", {}}),
        [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });
}
