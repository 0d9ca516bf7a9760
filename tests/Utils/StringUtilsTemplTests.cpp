// Splitting a text: Split / SplitToVec into containers (appending, with
// empty pieces only on request), StringParser into an owning list (emptied
// first), the key-value split SplitComplexString, and ExistsInContValue.

#include "Support/DeathTest.h"
#include "Utils/ManagedList.h"
#include "Utils/ArgStringList.h"
#include "Utils/StringUtilsTempl.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace
{
    // Covers the ways of cutting a text into pieces, in narrow and wide form, plus an exact lookup
    // in a container. The splitters differ in how they treat their target: StringParser empties
    // the list first, while Split appends to what is there. Their flags for empty pieces also have
    // opposite senses, skipEmpty against keepEmpty. The helper below copies an owning list into a
    // vector, so that both kinds of result can be compared with plain expected values.
    std::vector<std::string> Pieces(const Utils::ManagedList<std::string>& list)
    {
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < list.Size(); ++i)
        {
            pieces.push_back(*list[i]);
        }
        return pieces;
    }
}

TEST(StringParser, SplitsAtWholeSeparator)
{
    struct Case
    {
        std::string text;
        std::string sep;
        bool skipEmpty;
        std::vector<std::string> expected;
    };
    // Adjacent separators enclose an empty piece, so "a::::b" gives "a", "" and "b" when empties
    // are kept. Separators at the start or end give an empty piece there too, as in "::A::Bc::".
    const std::vector<Case> cases = {
        {"a::b", "::", true, {"a", "b"}},
        {"::a", "::", false, {"", "a"}},
        {"::a", "::", true, {"a"}},
        {"::A::Bc::", "::", false, {"", "A", "Bc", ""}},
        {"a:b::c", "::", true, {"a:b", "c"}},
        {"a::::b", "::", false, {"a", "", "b"}},
        {"a:::b", "::", false, {"a", ":b"}},
        {"whole text", "", false, {"whole text"}},
        {"", "", false, {""}},
        {"", "::", false, {""}},
        {"", "::", true, {}},
        {"svc://host", "://", true, {"svc", "host"}},
    };
    for (const Case& c : cases)
    {
        Utils::ManagedList<std::string> out(true, false);
        Utils::StringParser(c.text, c.sep, out, c.skipEmpty);
        EXPECT_EQ(Pieces(out), c.expected) << "'" << c.text << "' at '" << c.sep << "' skipEmpty " << c.skipEmpty;
    }
}

TEST(StringParser, ReplacesPreviousItems)
{
    Utils::ManagedList<std::string> out(true, false);
    Utils::StringParser("x::y::z", "::", out, true);
    ASSERT_EQ(out.Size(), 3u);
    // The list still holds "x", "y" and "z" here; none of them may remain beside the new piece.
    Utils::StringParser("a", "::", out, true);
    EXPECT_EQ(Pieces(out), std::vector<std::string>{"a"});
    Utils::StringParser("", "::", out, true);
    EXPECT_EQ(out.Size(), 0u);
}


TEST(StringParser, WideTwinSplitsTheSame)
{
    Utils::ManagedList<std::wstring> out(true, false);
    // With empties kept, the separator at the end yields a third, empty piece. The non-ASCII
    // letter must pass through unchanged.
    Utils::StringParser(std::wstring(L"\u0436::b::"), std::wstring(L"::"), out, false);
    ASSERT_EQ(out.Size(), 3u);
    EXPECT_EQ(*out[0], L"\u0436");
    EXPECT_EQ(*out[1], L"b");
    EXPECT_EQ(*out[2], L"");
}

TEST(Split, PiecesBetweenWholeDelimiters)
{
    struct Case
    {
        std::string text;
        std::string delim;
        // The opposite sense of StringParser's last argument: true keeps empty pieces.
        bool keepEmpty;
        std::vector<std::string> expected;
    };
    // The delimiter is one string and not a set of characters, so "a<b>c" is not split at "<>".
    // Matches do not overlap: in "aaa" the delimiter "aa" is taken at the start, leaving an empty
    // piece and "a".
    const std::vector<Case> cases = {
        {"mother north ", " ", false, {"mother", "north"}},
        {"mother north ", " ", true, {"mother", "north", ""}},
        {"<>mother<><>north<>", "<>", true, {"", "mother", "", "north", ""}},
        {"<>mother<><>north<>", "<>", false, {"mother", "north"}},
        {"", ";", true, {""}},
        {"", ";", false, {}},
        {"a<b>c", "<>", true, {"a<b>c"}},
        {"aaa", "aa", true, {"", "a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "' at '" + c.delim + "'");
        std::vector<std::string> pieces;
        // The return value equals the number of pieces only because the container started empty;
        // it is the container's total size.
        EXPECT_EQ(Utils::Split(pieces, c.text, c.delim, c.keepEmpty), c.expected.size());
        EXPECT_EQ(pieces, c.expected);

        // The wide forms, into a deque and through SplitToVec.
        const std::wstring text(c.text.begin(), c.text.end());
        const std::wstring delim(c.delim.begin(), c.delim.end());
        std::vector<std::wstring> expected;
        for (const std::string& piece : c.expected)
        {
            expected.emplace_back(piece.begin(), piece.end());
        }
        // A deque shows that the target need not be a vector. It is copied into one below for the
        // comparison.
        std::deque<std::wstring> deque;
        Utils::Split(deque, text, delim, c.keepEmpty);
        EXPECT_EQ(std::vector<std::wstring>(deque.begin(), deque.end()), expected);
        EXPECT_EQ(Utils::SplitToVec(text, delim, c.keepEmpty), expected);
    }
}

TEST(Split, AppendsToWhatTheContainerHeld)
{
    std::vector<std::string> cont = {"x", "y", "z"};
    // Returns 5, the three items already held plus the two appended, and not the number of new
    // pieces.
    EXPECT_EQ(Utils::Split(cont, std::string("a,b"), std::string(","), false), 5u);
    EXPECT_EQ(cont, (std::vector<std::string>{"x", "y", "z", "a", "b"}));

    // A one-character wide literal as the delimiter.
    EXPECT_EQ(Utils::SplitToVec(std::wstring(L"app --port 5 "), L" ", false),
              (std::vector<std::wstring>{L"app", L"--port", L"5"}));
}

TEST(Split, EmptyDelimiterIsFatal)
{
    TestSupport::ExpectDeath([] {
        std::vector<std::string> cont;
        // Unlike StringParser, which returns the whole text for an empty separator, Split treats
        // an empty delimiter as a fatal error.
        Utils::Split(cont, std::string("abc"), std::string(), true);
    }, SIGTERM, TestSupport::ContainsInOrder({"!delim.empty()", "src/Utils/StringUtilsTempl"}));
}

TEST(SplitComplexString, KeyValueItems)
{
    using Map = std::map<std::string, std::string>;
    struct Case
    {
        std::string text;
        // A set of characters, each of which ends an item: ",;" splits "a=1;b=2,c=3" into three
        // items.
        std::string pairDelims;
        // Matched as a whole string, so ":=" divides "a:=1" into "a" and "1". Only its first
        // occurrence in an item counts, which leaves "y=z" as the value of x.
        std::string kvDelim;
        bool compress;
        Map expected;
    };
    // Blanks around keys and values are trimmed. Items that are empty, lack the key-value
    // delimiter or have an empty key are dropped, while an empty value is kept. A repeated key
    // takes its last value, so "a=1,a=3" gives 3. With an empty key-value delimiter nothing is
    // returned.
    const std::vector<Case> cases = {
        {"a=1, b = 2,,c", ",", "=", false, {{"a", "1"}, {"b", "2"}}},
        {"a=1,a=3", ",", "=", true, {{"a", "3"}}},
        {"a=1;b=2,c=3", ",;", "=", true, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"=1,k=,x=y=z", ",", "=", false, {{"k", ""}, {"x", "y=z"}}},
        {"a:=1", ",", ":=", false, {{"a", "1"}}},
        {"a=1", ",", "", false, {}},
        {"", ",", "=", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utils::SplitComplexString(c.text, c.pairDelims, c.kvDelim, c.compress), c.expected);
    }
    // The wide form trims the same way: " k " becomes the key "k", and the blanks around its value
    // go too.
    const std::map<std::wstring, std::wstring> wide =
        Utils::SplitComplexString(std::wstring(L" k = \u0436 ; n=1"), std::wstring(L";"), std::wstring(L"="), false);
    EXPECT_EQ(wide, (std::map<std::wstring, std::wstring>{{L"k", L"\u0436"}, {L"n", L"1"}}));
}

TEST(ExistsInContValue, ExactMatchesOnly)
{
    Utils::ArgStringList args;
    EXPECT_FALSE(Utils::ExistsInContValue(args, std::string("/crash")));
    args.push_back("prog");
    args.push_back("/Crash");
    // The list now holds "/Crash", which must not match, because the comparison is case-sensitive.
    EXPECT_FALSE(Utils::ExistsInContValue(args, std::string("/crash")));
    args.push_back("/crash");
    EXPECT_TRUE(Utils::ExistsInContValue(args, std::string("/crash")));
}
