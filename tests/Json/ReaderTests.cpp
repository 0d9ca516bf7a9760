// The JSON reader: grammar (comments, first value only, numbers, repeated
// names), every rule of the escape decoder with and without a hook, errors
// with their line and column, and the nesting limit for text from outside.

#include "Json/Reader.h"
#include "Json/Writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using Json::Array;
    using Json::Object;
    using Json::Type;
    using Json::Value;

    // The value of the one string in text.
    std::wstring ReadString(const std::wstring& jsonString)
    {
        // The text must include its quotes, and its first value must be a string.
        return Json::Read(jsonString).GetString();
    }

    struct ValueCase
    {
        const char* name;
        std::wstring text;
        Value expected;
    };

    TEST(JsonReader, Grammar)
    {
        // Texts that hold a NUL are built with an explicit length, since the plain constructor
        // would stop at the NUL. In the repeated-name case the second \"a\" puts 2 into the place
        // of the first, so a still comes before b.
        const std::vector<ValueCase> cases = {
            {"object", L"{\"a\": 1, \"b\": [true, false, null], \"c\": {}}",
             Object{{L"a", 1}, {L"b", Array{true, false, nullptr}}, {L"c", Object{}}}},
            {"blanks everywhere", L" \t\r\n[ 1 ,\n2 ] ", Array{1, 2}},
            {"line comments", L"// head\n[1, // one\n 2 // two\n]", Array{1, 2}},
            {"block comments", L"/* a */{/* b */\"k\"/* c */:/* d */\"v\"/* e */}/* f", Object{{L"k", L"v"}}},
            {"comment at the end of the text", L"[1]//", Array{1}},
            {"first value only", L"{\"a\": 1} trailing words {", Object{{L"a", 1}}},
            {"scalar root", L"5", 5},
            {"string root", L"\"x\"", L"x"},
            {"raw control characters in strings", std::wstring(L"\"a\x01\tb\n\"", 7), std::wstring(L"a\x01\tb\n", 5)},
            {"embedded NUL in a string", std::wstring(L"\"a\0b\"", 5), std::wstring(L"a\0b", 3)},
            {"repeated names: last wins at the first place", L"{\"a\": 1, \"b\": 0, \"a\": 2}",
             Object{{L"a", 2}, {L"b", 0}}},
            {"nested objects keep their own names", L"{\"a\": {\"a\": 1}, \"b\": {\"a\": 2}}",
             Object{{L"a", Object{{L"a", 1}}}, {L"b", Object{{L"a", 2}}}}},
        };
        for (const ValueCase& c : cases)
        {
            EXPECT_EQ(Json::Read(c.text), c.expected) << c.name;
        }
    }

    TEST(JsonReader, RepeatedNamesInALargeObject)
    {
        std::wstring text = L"{";
        // Writes k0 to k19 twice: k5 gets 5 and then 25. The comma after the last round is needed,
        // because one more member follows the loop.
        for (int i = 0; i < 40; ++i) text += L"\"k" + std::to_wstring(i % 20) + L"\": " + std::to_wstring(i) + L",";
        text += L"\"k3\": \"last\"}";
        const Object object = Json::Read(text).GetObject();
        // Fatal on a mismatch, because the loop below indexes all 20 places.
        ASSERT_EQ(object.size(), 20u);
        for (int i = 0; i < 20; ++i)
        {
            // The names stand in the order of their first appearance, so later repeats moved
            // nothing.
            EXPECT_EQ(object[i].first, L"k" + std::to_wstring(i));
            // The second round wins, so place i holds i + 20. Only k3 was written a third time and
            // holds the string.
            EXPECT_EQ(object[i].second, i == 3 ? Value(L"last") : Value(i + 20)) << i;
        }
    }

    TEST(JsonReader, Numbers)
    {
        // Digits alone give a signed value while it fits, then an unsigned one:
        // 9223372036854775808 is one above INT64_MAX. A point or an exponent makes the number
        // real, even when its value is whole, as in 10E+0.
        const std::vector<ValueCase> cases = {
            {"zero", L"0", std::int64_t(0)},
            {"minus zero is an integer", L"-0", std::int64_t(0)},
            {"largest signed", L"9223372036854775807", INT64_MAX},
            {"smallest signed", L"-9223372036854775808", INT64_MIN},
            {"above signed: unsigned", L"9223372036854775808", std::uint64_t(9223372036854775808u)},
            {"largest unsigned", L"18446744073709551615", UINT64_MAX},
            {"fraction", L"0.5", 0.5},
            {"exponent", L"1e3", 1000.0},
            {"signed exponent", L"-2.5E-1", -0.25},
            {"integer digits with exponent are real", L"10E+0", 10.0},
        };
        for (const ValueCase& c : cases)
        {
            const Value v = Json::Read(c.text);
            EXPECT_EQ(v, c.expected) << c.name;
        }
        // The same number in two types: the form of the text decides, not the value.
        EXPECT_EQ(Json::Read(L"1").GetType(), Type::Int);
        EXPECT_EQ(Json::Read(L"1.0").GetType(), Type::Real);
    }

    struct ErrorCase
    {
        const char* name;
        std::wstring text;
        std::string reason;
        // Lines and columns both count from 1, and a newline starts again at column 1.
        int line;
        int column;
    };

    TEST(JsonReader, ErrorsWithLineAndColumn)
    {
        // The position is where the offending token starts: the opening quote of an unterminated
        // string, the first character of a bad number, the start of a comment. For a text that
        // ends too early it is one past the last character, so \"[1, 2\" with its five characters
        // gives column 6. In [01] the 0 is a complete number, so the complaint is about the 1 at
        // column 3.
        const std::vector<ErrorCase> cases = {
            {"empty", L"", "unexpected end of text", 1, 1},
            {"blanks only", L"  \n ", "unexpected end of text", 2, 2},
            {"unknown word", L"[1,\n  nul]", "value expected", 2, 3},
            {"missing comma", L"{\"a\": 1\n \"b\": 2}", "',' or '}' expected", 2, 2},
            {"missing colon", L"{\"a\" 1}", "':' expected", 1, 6},
            {"name not a string", L"{a: 1}", "member name expected", 1, 2},
            {"trailing comma", L"[1, ]", "value expected", 1, 5},
            {"trailing comma in an object", L"{\"a\": 1,}", "member name expected", 1, 9},
            {"unclosed array", L"[1, 2", "unexpected end of text", 1, 6},
            {"unterminated string", L"\n [\"abc", "unterminated string", 2, 3},
            {"string ending in a backslash", L"[\"abc\\", "unterminated string", 1, 2},
            {"unterminated comment before a value", L"[ /* 1 ]", "unterminated comment", 1, 3},
            {"plus sign", L"[+1]", "value expected", 1, 2},
            {"leading zero", L"[01]", "',' or ']' expected", 1, 3},
            {"point without digits", L"[1.]", "bad number", 1, 2},
            {"leading point", L"[.5]", "value expected", 1, 2},
            {"exponent without digits", L"[1e]", "bad number", 1, 2},
            {"minus alone", L"[-]", "bad number", 1, 2},
            {"beyond unsigned", L"[18446744073709551616]", "number out of range", 1, 2},
            {"below signed", L"[-9223372036854775809]", "number out of range", 1, 2},
            {"real beyond double", L"[1e999]", "number out of range", 1, 2},
            {"NUL between tokens", std::wstring(L"[1,\0 2]", 7), "value expected", 1, 4},
        };
        for (const ErrorCase& c : cases)
        {
            try
            {
                Json::Read(c.text);
                // Reached only when the text was accepted; the failure is noted and the remaining
                // cases still run.
                ADD_FAILURE() << c.name << ": no error";
            }
            catch (const Json::ParseError& e)
            {
                EXPECT_EQ(e.what(), c.reason) << c.name;
                EXPECT_EQ(e.Line(), c.line) << c.name;
                EXPECT_EQ(e.Column(), c.column) << c.name;
            }
        }
    }

    // Nested(3, L\"7\") gives [[[7]]]. The depth must not be negative, as the cast would turn it
    // into a huge count.
    std::wstring Nested(int depth, const std::wstring& inner = L"")
    {
        return std::wstring(static_cast<std::size_t>(depth), L'[') + inner +
               std::wstring(static_cast<std::size_t>(depth), L']');
    }

    TEST(JsonReader, NestingLimit)
    {
        // 512 levels are read; the 513th opening bracket is refused where it
        // stands, arrays and objects alike.
        const Value deepest = Json::Read(Nested(Json::c_maxDepth, L"7"));
        // Goes down by pointer, so no level is copied. Each step takes the single element of an
        // array, and at() would throw if a level were empty.
        const Value* v = &deepest;
        for (int i = 0; i < Json::c_maxDepth; ++i) v = &v->GetArray().at(0);
        EXPECT_EQ(*v, Value(7));

        std::wstring objects;
        // Opens one object per level and leaves it waiting for its value, so the caller adds the
        // innermost value and the closing braces.
        for (int i = 0; i < Json::c_maxDepth; ++i) objects += L"{\"a\":";
        EXPECT_NO_THROW(Json::Read(objects + L"1" + std::wstring(Json::c_maxDepth, L'}')));

        // Both texts are well formed and exactly one level too deep. In the second, the empty
        // object in the middle is the level that exceeds the limit.
        const std::wstring tooDeep[] = {Nested(Json::c_maxDepth + 1), objects + L"{}" + std::wstring(Json::c_maxDepth, L'}')};
        for (const std::wstring& text : tooDeep)
        {
            try
            {
                Json::Read(text);
                ADD_FAILURE() << "no error";
            }
            catch (const Json::ParseError& e)
            {
                EXPECT_STREQ(e.what(), "nesting deeper than 512 levels");
                EXPECT_EQ(e.Line(), 1);
                // An array level takes one character, so the refused bracket is at column 513. An
                // object level takes the five characters {\"a\": and so the refused brace is at
                // 512 * 5 + 1 = 2561.
                EXPECT_EQ(e.Column(), text[0] == L'[' ? Json::c_maxDepth + 1 : Json::c_maxDepth * 5 + 1);
            }
        }
    }

    TEST(JsonReader, HugeNestingIsRefusedWithoutExhaustingTheStack)
    {
        // A million brackets: the reader stops at the limit, long before the
        // stack would run out.
        EXPECT_THROW(Json::Read(Nested(1000000)), Json::ParseError);
        // Without closing brackets the text is also incomplete. Only the error type is checked, as
        // the point is that the call returns with an error at all.
        EXPECT_THROW(Json::Read(std::wstring(1000000, L'[')), Json::ParseError);
    }

    struct EscapeCase
    {
        const char* name;
        std::wstring text;      // between the quotes
        std::wstring expected;
    };

    // The decoder's own rules, without a hook.
    TEST(JsonReader, EscapeRules)
    {
        ASSERT_EQ(Json::g_fixUtf16Hook, nullptr);
        const std::vector<EscapeCase> cases = {
            {"two-character escapes", L"\\\"\\/\\\\\\b\\f\\n\\r\\t", L"\"/\\\b\f\n\r\t"},
            {"\\u", L"a\\u00e9b", L"a\xe9" L"b"},
            {"\\u upper-case digits", L"\\u00C9", L"\xc9"},
            {"\\u pair stays two units", L"\\uD83D\\uDE00", L"\xd83d\xde00"},
            {"\\u0000", L"\\u0000", std::wstring(1, L'\0')},
            {"\\x", L"\\x41\\x7a", L"Az"},
            {"bad hex digit counts 0", L"\\u12G4\\xG1", L"\x1204\x01"},
            {"unknown letter vanishes", L"a\\qb\\Uc", L"abc"},
            {"short \\u gives nothing", L"A\\u00", L"A00"},
            {"short \\x gives nothing", L"\\x4", L"4"},
            {"\\u0041 then short \\u", L"\\u0041\\u00", L"A00"},
            {"escaped quote does not end the string", L"a\\\"b", L"a\"b"},
            {"escaped backslash before the quote", L"a\\\\", L"a\\"},
            {"\\u takes backslashes as digits; the last one stays", L"\\uu\\\\\\\\", std::wstring(L"\0\\", 2)},
            {"\\x takes a backslash as a digit", L"\\x\\\\\\\\", std::wstring(L"\0\\", 2)},
        };
        for (const EscapeCase& c : cases)
        {
            EXPECT_EQ(ReadString(L"\"" + c.text + L"\""), c.expected) << c.name;
        }
    }

    // A hook that records its calls and consumes runs of two or more escapes,
    // appending one marker character per escape.
    struct HookCall
    {
        std::wstring first;     // from first to last
        // The number of characters the hook consumed, counted from first; 0 means that it
        // declined.
        std::size_t result;
    };

    // At namespace scope because the hook is a free function with no object to hold its state. It
    // outlives the tests, so SetUp empties it.
    std::vector<HookCall> g_calls;

    // Returns how far the reader must skip, and appends to out what stands for the skipped part.
    // For two escapes in a row it appends ## and returns 12.
    std::size_t RecordingHook(std::wstring& out, std::wstring::const_iterator first, std::wstring::const_iterator last)
    {
        std::size_t n = 0;
        // Six characters must be left before the next two are read, so the loop never looks past
        // last. The four digits are not checked.
        while (last - (first + static_cast<std::ptrdiff_t>(n)) >= 6 && first[static_cast<std::ptrdiff_t>(n)] == L'\\' &&
               first[static_cast<std::ptrdiff_t>(n) + 1] == L'u')
        {
            n += 6;
        }
        // A lone escape is declined. With n back at 0 the append below adds nothing, and the
        // reader decodes the escape itself.
        if (n < 12) n = 0;
        out.append(n / 6, L'#');
        g_calls.push_back({std::wstring(first, last), n});
        return n;
    }

    class JsonReaderHook : public testing::Test
    {
    protected:
        void SetUp() override
        {
            g_calls.clear();
            Json::g_fixUtf16Hook = &RecordingHook;
        }

        // The hook is global, so it has to be removed for the tests that expect none.
        void TearDown() override { Json::g_fixUtf16Hook = nullptr; }
    };

    TEST_F(JsonReaderHook, OfferedEveryUEscapeFromTheBackslashToTheEndOfTheText)
    {
        EXPECT_EQ(ReadString(L"\"x\\u0041\\u0042\\n\\u0043y\""), L"x##\n" L"Cy");
        ASSERT_EQ(g_calls.size(), 2u);
        // The range runs past the escape to the last character of the string and leaves out the
        // closing quote.
        EXPECT_EQ(g_calls[0].first, L"\\u0041\\u0042\\n\\u0043y");
        EXPECT_EQ(g_calls[0].result, 12u);
        EXPECT_EQ(g_calls[1].first, L"\\u0043y");
        EXPECT_EQ(g_calls[1].result, 0u);
    }

    TEST_F(JsonReaderHook, NotOfferedOtherEscapes)
    {
        // \\x41 and \\t are decoded and \\q vanishes, none of them through the hook, although they
        // begin with a backslash too.
        EXPECT_EQ(ReadString(L"\"\\x41\\t\\q\""), L"A\t");
        EXPECT_TRUE(g_calls.empty());
    }

    TEST_F(JsonReaderHook, ConsumedRunEndsTheStringExactly)
    {
        EXPECT_EQ(ReadString(L"\"\\u0041\\u0042\\u0043\""), L"###");
        ASSERT_EQ(g_calls.size(), 1u);
        // Three escapes of six characters reach right up to the closing quote. The reader must
        // find the end there and must not call the hook again.
        EXPECT_EQ(g_calls[0].result, 18u);
    }
}
