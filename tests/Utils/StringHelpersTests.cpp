// The small text helpers: ASCII case conversion with its 7-bit flag,
// trimming, no-case comparisons, character classes, cutting and padding.

#include "Support/DeathTest.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    TEST(StringCase, NarrowConvertsAsciiOnlyAndFlagsOtherBytes)
    {
        struct Case
        {
            std::string text;
            std::string upper;
            std::string lower;
            bool ascii;
        };
        // The characters @ [ ` { are the direct neighbours of A, Z, a and z in ASCII, so an
        // off-by-one range check would alter them. 7F is the last byte that counts as ASCII and 80
        // the first that does not.
        const std::vector<Case> cases = {
            {"~1 DooM", "~1 DOOM", "~1 doom", true},
            {"", "", "", true},
            {"az AZ @[`{", "AZ AZ @[`{", "az az @[`{", true},
            // UTF-8 "é" (C3 A9) and "Ж" (D0 96) keep their bytes.
            {"caf\xC3\xA9 \xD0\x96x", "CAF\xC3\xA9 \xD0\x96X", "caf\xC3\xA9 \xD0\x96x", false},
            {"\x7F", "\x7F", "\x7F", true},
            {"\x80", "\x80", "\x80", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            // Starts with the opposite of the expected flag, so a call that fails to write it is
            // noticed. The same is done before the lower-case call.
            bool ascii = !c.ascii;
            EXPECT_EQ(Utils::StringUpCase(c.text, &ascii), c.upper);
            EXPECT_EQ(ascii, c.ascii);
            ascii = !c.ascii;
            EXPECT_EQ(Utils::StringLowerCase(c.text, &ascii), c.lower);
            EXPECT_EQ(ascii, c.ascii);
            // The flag pointer may be left out.
            EXPECT_EQ(Utils::StringUpCase(c.text), c.upper);

            // This overload writes into a string that must already have the size of the input, and
            // returns the ASCII flag instead of storing it through a pointer.
            std::string out(c.text.size(), '?');
            EXPECT_EQ(Utils::StringLowerCase(c.text, out), c.ascii);
            EXPECT_EQ(out, c.lower);
        }
    }

    TEST(StringCase, WideConvertsEveryElement)
    {
        // The characters ~, 1 and the space have no case and come back unchanged.
        EXPECT_EQ(Utils::StringUpCase(std::wstring(L"~1 DooM")), L"~1 DOOM");
        EXPECT_EQ(Utils::StringLowerCase(std::wstring(L"~1 DooM")), L"~1 doom");
    }

    TEST(StringTrim, BlanksAreExactlyFourCharacters)
    {
        struct Case
        {
            std::string text;
            std::string blanks;   // TrimBlanks
            std::string spaces;   // TrimStr
        };
        // Both functions remove space, tab, CR and LF from the ends and leave inner blanks alone.
        // Only TrimStr also removes vertical tab and form feed, so "\va\f" becomes "a" there and
        // stays whole in TrimBlanks.
        const std::vector<Case> cases = {
            {" \t a b \r\n", "a b", "a b"},
            {"\t\r\n ", "", ""},
            {"", "", ""},
            {"\va\f", "\va\f", "a"},
            {"x", "x", "x"},
            {"  in  side  ", "in  side", "in  side"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Utils::TrimBlanks(c.text), c.blanks);
            EXPECT_EQ(Utils::TrimStr(c.text), c.spaces);
            // Widening char by char is enough because the rows are pure ASCII. A byte from 80 up
            // could turn negative on the way to wchar_t.
            const std::wstring wide(c.text.begin(), c.text.end());
            EXPECT_EQ(Utils::TrimBlanks(wide), std::wstring(c.blanks.begin(), c.blanks.end()));
            EXPECT_EQ(Utils::TrimStr(wide), std::wstring(c.spaces.begin(), c.spaces.end()));
        }
    }

    // The order matters for most of the comparisons: a is the text and b the part looked for in
    // it.
    struct CompareCase
    {
        std::string a;
        std::string b;
        bool expected;
    };

    // Checks a comparison and its wide twin on the same table.
    template<class Fn>
    void ExpectBothTwins(const char* name, Fn compare, const std::vector<CompareCase>& cases)
    {
        // The callable gets std::string and then std::wstring arguments, so callers pass a lambda
        // with auto parameters. The bare name of an overloaded function could not be deduced as
        // Fn.
        for (const CompareCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << name << " '" << c.a << "' '" << c.b << "'");
            EXPECT_EQ(compare(c.a, c.b), c.expected);
            EXPECT_EQ(compare(std::wstring(c.a.begin(), c.a.end()), std::wstring(c.b.begin(), c.b.end())), c.expected);
        }
    }

    TEST(StringCompare, PrefixSuffixAndNoCaseTables)
    {
        // This is the one comparison here that respects case, so "AB" is no prefix of "abc". An
        // empty prefix matches, and a prefix longer than the text does not.
        ExpectBothTwins("StringStartWith", [](const auto& a, const auto& b) { return Utils::StringStartWith(a, b); },
                        {{"abc", "ab", true}, {"abc", "AB", false}, {"ab", "abc", false}, {"abc", "", true}});
        ExpectBothTwins("StringEqualNoCase", [](const auto& a, const auto& b) { return Utils::StringEqualNoCase(a, b); },
                        {{"Abc", "aBC", true}, {"abc", "ab", false}, {"", "", true}});
        ExpectBothTwins("StringContainsNoCase",
                        [](const auto& a, const auto& b) { return Utils::StringContainsNoCase(a, b); },
                        {{"abc", "", true}, {"xABcx", "bC", true}, {"abc", "abcd", false}});
        // The match must begin at the first character: "b" occurs in "abc" but does not start it.
        ExpectBothTwins("StartedWithNoCase", [](const auto& a, const auto& b) { return Utils::StartedWithNoCase(a, b); },
                        {{"ab", "abc", false}, {"/Entry x", "/ENTRY", true}, {"abc", "b", false}});
        // The ending must reach the last character, so ".tx" fails on "Report.TXT" although the
        // text contains it.
        ExpectBothTwins("FinishedWithNoCase", [](const auto& a, const auto& b) { return Utils::FinishedWithNoCase(a, b); },
                        {{"ab", "abc", false}, {"Report.TXT", ".txt", true}, {"Report.TXT", ".tx", false}, {"x", "", true}});
    }

    TEST(StringClasses, ClassTestsAndDigitExtraction)
    {
        struct Case
        {
            std::string text;
            bool digits;
            bool alpha;
            bool alnum;
            std::string digitsOnly;
        };
        // An empty text passes all three class tests, since it has no character that could fail.
        // In "1 2" the space fails each class, but GetDigitsOnly merely skips it. The bytes of a
        // UTF-8 letter count as neither letters nor digits.
        const std::vector<Case> cases = {
            {"", true, true, true, ""},
            {"0123456789", true, false, true, "0123456789"},
            {"abcXYZ", false, true, true, ""},
            {"a1b2", false, false, true, "12"},
            {"1 2", false, false, false, "12"},
            {"\xC3\xA9", false, false, false, ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Utils::IsDigitsOnly(c.text), c.digits);
            EXPECT_EQ(Utils::IsAlphabeticOnly(c.text), c.alpha);
            EXPECT_EQ(Utils::IsAlphanumericOnly(c.text), c.alnum);
            EXPECT_EQ(Utils::GetDigitsOnly(c.text), c.digitsOnly);
        }
        // The wide form looks at the low byte only, and keeps the element whole.
        EXPECT_EQ(Utils::GetDigitsOnly(std::wstring(L"a1b2\u0431")), L"12\u0431");
    }

    TEST(StringEdit, LastCharQuotingCuttingPadding)
    {
        struct ClearCase
        {
            std::string text;
            char c;
            std::string expected;
        };
        // One call removes at most one character, so "a//" keeps a slash. An empty text is left as
        // it is, and a match elsewhere than at the end does not count.
        for (const ClearCase& c : std::vector<ClearCase>{{"a//", '/', "a/"}, {"", '/', ""}, {"a/b", '/', "a/b"}, {"/", '/', ""}})
        {
            // The function changes its argument in place, so it works on a copy and the table row
            // stays intact.
            std::string narrow = c.text;
            Utils::ClearLastCharIf(narrow, c.c);
            EXPECT_EQ(narrow, c.expected) << c.text;
            std::wstring wide(c.text.begin(), c.text.end());
            Utils::ClearLastCharIf(wide, wchar_t(c.c));
            EXPECT_EQ(wide, std::wstring(c.expected.begin(), c.expected.end())) << c.text;
        }

        EXPECT_EQ(Utils::QuoteString(L"a b", L"\""), L"\"a b\"");
        // The quote text goes whole on both sides. It is not split into an opening and a closing
        // half, so "<>" around nothing gives "<><>".
        EXPECT_EQ(Utils::QuoteString(L"", L"<>"), L"<><>");

        struct CutCase
        {
            std::string text;
            std::size_t size;
            std::string ending;
            std::string expected;
        };
        // The size includes the ending: for 8 with "..." there is room for 8 - 3 = 5 characters,
        // "Hello". A text of exactly the given size is returned uncut.
        const std::vector<CutCase> cuts = {
            {"Hello world", 8, "...", "Hello..."},
            {"Hello", 5, "...", "Hello"},
            {"Hi", 2, "...", "Hi"},            // not cut, so the ending is not checked
            {"Hello", 4, "", "Hell"},
            {"", 0, "", ""},
        };
        for (const CutCase& c : cuts)
        {
            SCOPED_TRACE(c.text + " " + std::to_string(c.size));
            const std::string cut = Utils::CutString(c.text, c.size, c.ending);
            EXPECT_EQ(cut, c.expected);
            // The expected wide text is built from the narrow result, so the two forms must agree
            // with each other as well as with the table.
            EXPECT_EQ(Utils::CutString(std::wstring(c.text.begin(), c.text.end()), c.size,
                                       std::wstring(c.ending.begin(), c.ending.end())),
                      std::wstring(cut.begin(), cut.end()));
        }

        struct PadCase
        {
            std::string text;
            int width;
            char fill;
            std::string left;
            std::string right;
        };
        // The width is a minimum. "7" at width 3 gets two fill characters, while a text that
        // already reaches the width is returned whole, neither padded nor shortened. A negative
        // width therefore has no effect.
        const std::vector<PadCase> pads = {
            {"7", 3, '0', "007", "700"},
            {"abc", 2, ' ', "abc", "abc"},
            {"abc", 3, ' ', "abc", "abc"},
            {"ab", -5, '*', "ab", "ab"},
            {"", 2, '.', "..", ".."},
        };
        for (const PadCase& c : pads)
        {
            SCOPED_TRACE(c.text + " " + std::to_string(c.width));
            EXPECT_EQ(Utils::PadLeft(c.text, c.width, c.fill), c.left);
            EXPECT_EQ(Utils::PadRight(c.text, c.width, c.fill), c.right);
            const std::wstring wide(c.text.begin(), c.text.end());
            EXPECT_EQ(Utils::PadLeft(wide, c.width, c.fill), std::wstring(c.left.begin(), c.left.end()));
            EXPECT_EQ(Utils::PadRight(wide, c.width, c.fill), std::wstring(c.right.begin(), c.right.end()));
        }

        // PadString replaces what the output held.
        std::string out = "old";
        // The flag true pads on the left, which puts the single '-' before the x.
        Utils::PadString(std::string("x"), 2, true, '-', out);
        EXPECT_EQ(out, "-x");
    }

    TEST(StringHelpers, MisuseIsFatal)
    {
        // The output must show the failed condition first and the source path after it. The path
        // has no extension, so it fits a header as well as a .cpp file.
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text, "src/Utils/StringUtils"}); };
        TestSupport::ExpectDeaths({
            {"up-case into a string of another size", [] {
                 // Two characters of output for three of input: the function does not resize the
                 // output but insists on equal sizes.
                 std::string out(2, ' ');
                 Utils::StringUpCase(std::string("abc"), out);
             }, SIGTERM, fatal("in.size() == out.size()")},
            {"lower-case into a string of another size", [] {
                 // An output left empty is refused for any non-empty input, so callers must size
                 // it beforehand.
                 std::string out;
                 Utils::StringLowerCase(std::string("a"), out);
             }, SIGTERM, fatal("in.size() == out.size()")},
            {"ending as long as the cut size", [] {
                 // The text is longer than 3, so it has to be cut, and an ending of 3 characters
                 // would leave no room for any of it. The ending must be strictly shorter than the
                 // size.
                 Utils::CutString(std::string("Hello world"), 3, std::string("..."));
             }, SIGTERM, fatal("ending.size() < size")},
        });
    }
}
