// Structured values to text: records, sequences, strings, numbers and
// enumerations in the one-line and the one-value-per-line layouts, the float
// format, and the assert on unbalanced closings.

#include "Utils/PfrToString.h"

#include "Support/DeathTest.h"

#include <boost/describe/enum.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    using Utils::Pfr::Options;

    enum class Role { Caller, Callee };
    // The description supplies the enumerator names that the texts "Caller" and "Callee" come
    // from, so an enumerator added to Role has to be listed here too.
    BOOST_DESCRIBE_ENUM(Role, Caller, Callee)

    struct Person
    {
        std::string name;
        int born;
        std::vector<int> children;
    };

    struct Point
    {
        double x;
        double y;
    };

    struct Call
    {
        std::vector<Point> path;
        Role role;
        // Wide text, where Person::name is narrow, so that both string widths pass through
        // ToString.
        std::wstring note;
    };

    const Options c_oneLine{Options::OneLine, L""};
    const Options c_lines{Options::OneValuePerLine, L""};

    TEST(PfrToString, RecordOnOneLine)
    {
        // Members print in declaration order and without their names. An empty sequence keeps the
        // inner space of both brackets, hence the two spaces in "[  ]".
        EXPECT_EQ(Utils::Pfr::ToString(Person{"Rezo", 1978, {}}, c_oneLine), L"{ 'Rezo', 1978, [  ] }");
        EXPECT_EQ(Utils::Pfr::ToString(Person{"", -5, {1, 2}}, Options{7, L""}), L"{ '', -5, [ 1, 2 ] }");
    }

    TEST(PfrToString, RecordOneValuePerLine)
    {
        // The separator ", " is written before the line break, so a line with a following sibling
        // ends in a space. The empty sequence still takes two lines, and the outermost closing has
        // a line break but no comma.
        EXPECT_EQ(Utils::Pfr::ToString(Person{"Rezo", 1978, {}}, c_lines),
                  L"{\n"
                  L"    'Rezo', \n"
                  L"    1978, \n"
                  L"    [\n"
                  L"    ]\n"
                  L"}\n");
    }

    TEST(PfrToString, NestedRecordsInASequence)
    {
        // 1.25 is exact in binary, so one decimal is a true tie and goes to the even digit, 1.2;
        // 0.01 becomes 0.0.
        const Call call{{{1.25, -3.19}, {0.01, 2}}, Role::Callee, L"it's"};
        const Options oneLine{Options::OneLine, L":.1f"};
        EXPECT_EQ(Utils::Pfr::ToString(call, oneLine),
                  L"{ [ { 1.2, -3.2 }, { 0.0, 2.0 } ], Callee, 'it's' }");

        const Options lines{Options::OneValuePerLine, L":.1f"};
        // Each open scope adds four spaces: the coordinates stand inside record, sequence and
        // point, so they are indented by twelve.
        EXPECT_EQ(Utils::Pfr::ToString(call, lines),
                  L"{\n"
                  L"    [\n"
                  L"        {\n"
                  L"            1.2, \n"
                  L"            -3.2\n"
                  L"        }, \n"
                  L"        {\n"
                  L"            0.0, \n"
                  L"            2.0\n"
                  L"        }\n"
                  L"    ], \n"
                  L"    Callee, \n"
                  L"    'it's'\n"
                  L"}\n");
    }

    TEST(PfrToString, LeafConversions)
    {
        const Options oneDecimal{Options::OneLine, L":.1f"};
        EXPECT_EQ(Utils::Pfr::details::Conv(0.01, oneDecimal), L"0.0");
        EXPECT_EQ(Utils::Pfr::details::Conv(-3.19, oneDecimal), L"-3.2");
        // With an empty float format the text is the one LexicalCast gives.
        EXPECT_EQ(Utils::Pfr::details::Conv(0.01, c_oneLine), LexicalCast<std::wstring>(0.01));
        // A quote inside the text is not escaped, so the output can't be parsed back
        // unambiguously.
        EXPECT_EQ(Utils::Pfr::details::Conv(std::string("a'b"), c_oneLine), L"'a'b'");
        EXPECT_EQ(Utils::Pfr::details::Conv(std::wstring(L"\u0416"), c_oneLine), L"'\u0416'");
        EXPECT_EQ(Utils::Pfr::ToString(std::vector<Role>{Role::Caller}, c_oneLine), L"[ Caller ]");
        EXPECT_THROW(Utils::Pfr::details::Conv(1.0, Options{Options::OneLine, L":q"}), fmt::format_error);
    }

    TEST(PfrToString, ContextWritesItsLayoutDirectly)
    {
        Utils::Pfr::Context oneLine(c_oneLine);
        oneLine.ScopeEnd(L'}', false);   // no level to check on one line
        oneLine.ValueAdd(L"x", true);
        // The flag marks the last element of its scope: false puts ", " after the brace, true
        // leaves "x" bare.
        EXPECT_EQ(oneLine.Text(), L" }, x");
    }

    TEST(PfrToStringDeathTest, MoreClosingsThanOpeningsIsFatal)
    {
        // A new Context has no open level, so the very first closing already breaks the condition.
        TestSupport::ExpectDeath([] { Utils::Pfr::Context(c_lines).ScopeEnd(L'}', true); }, SIGTERM,
                                 testing::HasSubstr("m_indentLevel > 0"));
    }
}
