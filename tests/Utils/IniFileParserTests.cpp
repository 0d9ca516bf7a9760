// The INI line parser: the built-in self-test, comments across lines and
// nested, quotes, the exact failure texts, and the three-way comparisons the
// self-test rests on.

#include "Utils/IniFileParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Parser = Utils::IniFileParser;
    using Lines = std::vector<Parser::Line>;

    // Sets the three comment markers, the quote character and the unquote switch in one call, so a
    // test can show its settings on one line.
    Parser::Config MakeConfig(const std::wstring& lineComment, const std::wstring& blockBegin,
                              const std::wstring& blockEnd, wchar_t quote, bool unquote)
    {
        Parser::Config config;
        config.lineComment = lineComment;
        config.blockBegin = blockBegin;
        config.blockEnd = blockEnd;
        config.quote = quote;
        config.unquote = unquote;
        return config;
    }

    Parser::Config SlashConfig(bool unquote = true)
    {
        return MakeConfig(L"//", L"/*", L"*/", L'"', unquote);
    }

    // ASSERT leaves just this helper and not the calling test, so the cases after a failed one
    // still run. The size check also keeps the loop below inside both lists.
    void ExpectLines(const Parser::Res& res, const Lines& expected, const std::string& name)
    {
        ASSERT_TRUE(res) << name << ": " << testing::PrintToString(res.Err());
        const Lines& lines = *res;
        ASSERT_EQ(lines.size(), expected.size()) << name;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_EQ(lines[i].lineNumber, expected[i].lineNumber) << name << " #" << i;
            EXPECT_EQ(lines[i].items, expected[i].items) << name << " #" << i;
        }
    }

    TEST(IniFileParser, BuiltInSelfTestPasses)
    {
        // An exception is the failure signal here, so whatever UnitTest throws fails this test.
        EXPECT_NO_THROW(Parser::UnitTest());
    }

    TEST(IniFileParser, CommentsAndQuotesAcrossLines)
    {
        const struct
        {
            std::string name;
            std::vector<std::wstring> input;
            Lines expected;
        } cases[] = {
            {"empty input", {}, {}},
            {"blank and comment lines count", {L"", L"  ", L"// x", L"a b"}, {{3, {L"a", L"b"}}}},
            {"inner begin marker nests", {L"/* a /* b */ c */ d"}, {{0, {L"d"}}}},
            {"line comment inside a block hides its end",
             {L"/* a // b */ c", L"still inside */ e"}, {{1, {L"e"}}}},
            {"end marker closing the line", {L"x /* open", L"y */", L"z"}, {{0, {L"x"}}, {2, {L"z"}}}},
            {"character after the end marker is kept", {L"/*c*/d"}, {{0, {L"d"}}}},
            {"unclosed block swallows the rest", {L"a", L"/* open", L"b", L"c"}, {{0, {L"a"}}}},
            {"markers inside quotes are text", {L"\"a /* // b\" x"}, {{0, {L"a /* // b", L"x"}}}},
            {"empty quoted item", {L"k \"\""}, {{0, {L"k", L""}}}},
            {"tabs are not separators", {L"a\tb c"}, {{0, {L"a\tb", L"c"}}}},
        };
        for (const auto& c : cases)
        {
            ExpectLines(Parser::Parse(SlashConfig(), c.input), c.expected, c.name);
        }
    }

    // Without unquoting, items keep their quotes and unbalanced ones pass.
    TEST(IniFileParser, QuotesStayWithoutUnquoting)
    {
        // The last item stays whole because its blank lies between its two quotes, although the
        // first of them stands in the middle of a word.
        ExpectLines(Parser::Parse(SlashConfig(false), {L"a \"b c\" d\"e \"f"}),
                    {{0, {L"a", L"\"b c\"", L"d\"e \"f"}}}, "kept");
    }

    // The quote of the settings steers comments and unquoting; splitting keeps
    // double-quoted runs together whatever the settings.
    TEST(IniFileParser, OtherMarkersAndQuote)
    {
        // With ' as the quote, '#' is an item and not the start of a comment, and the single
        // quotes are removed. "f g" stays one item but keeps its double quotes, since unquoting
        // removes just the configured character.
        const Parser::Config config = MakeConfig(L"#", L"<<", L">>", L'\'', true);
        ExpectLines(Parser::Parse(config, {L"a 'b' '#' # d", L"<< x >> e \"f g\""}),
                    {{0, {L"a", L"b", L"#"}}, {1, {L"e", L"\"f g\""}}}, "hash and angles");
    }

    TEST(IniFileParser, FirstMalformedLineFailsTheCallWithItsText)
    {
        const struct { std::vector<std::wstring> input; std::wstring error; } cases[] = {
            {{L"*/"}, L"Cut comment error 'Can't close global comment' for line 0 '*/'"},
            {{L"ok", L"  a */ b "}, L"Cut comment error 'Can't close global comment' for line 1 '  a */ b '"},
            {{L"/* x */ */"}, L"Cut comment error 'Can't close global comment' for line 0 '/* x */ */'"},
            {{L"15 \" 17"}, L"Unquote error for line 0 '15 \" 17'"},
            {{L"15 \"16 17"}, L"Unquote error for line 0 '15 \"16 17'"},
            {{L"15 16\" 17"}, L"Unquote error for line 0 '15 16\" 17'"},
            {{L"a", L"", L"b \""}, L"Unquote error for line 2 'b \"'"},
        };
        for (const auto& c : cases)
        {
            const Parser::Res res = Parser::Parse(SlashConfig(), c.input);
            // Err may be read only from a failed result, so the case stops here if the parse
            // succeeded.
            ASSERT_FALSE(res) << testing::PrintToString(c.input);
            EXPECT_EQ(res.Err(), c.error);
        }
    }

    TEST(ComparableT, ThreeWayResults)
    {
        const std::vector<std::wstring> empty, a{L"a"}, ab{L"a", L"b"}, ac{L"a", L"c"};
        // The comparison for single elements, which CompareContToInt applies pair by pair. The
        // first difference decides, so "a b" is less than "a c"; when the shorter list runs out
        // without one, it is the lesser, so "a b" is greater than "a".
        const auto cmp = Utils::CompareToInt<std::wstring>;
        EXPECT_EQ(Utils::CompareContToInt(empty, empty, cmp), 0);
        EXPECT_EQ(Utils::CompareContToInt(empty, a, cmp), -1);
        EXPECT_EQ(Utils::CompareContToInt(ab, a, cmp), 1);
        EXPECT_EQ(Utils::CompareContToInt(ab, ac, cmp), -1);
        EXPECT_EQ(Utils::CompareContToInt(ac, ab, cmp), 1);
        EXPECT_EQ(Utils::CompareContToInt(ab, ab, cmp), 0);
        EXPECT_EQ(Utils::CompareToIntWeak(std::wstring(L"ab"), std::wstring(L"a")), 1);

        // The line number is compared before the items: line1 is less than line2 although its item
        // "x" is greater than "a". The items decide when the numbers are equal, as for line1b
        // against line1.
        const Parser::Line line1{1, {L"x"}}, line2{2, {L"a"}}, line1b{1, {L"y"}};
        EXPECT_EQ(Utils::CompareToInt(line1, line2), -1);
        EXPECT_EQ(Utils::CompareToInt(line1b, line1), 1);
        EXPECT_EQ(Utils::CompareToInt(line1, Parser::Line{1, {L"x"}}), 0);
    }
}
