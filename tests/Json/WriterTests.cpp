// The JSON writer: the layout of each option bit (golden texts), escaping,
// number forms that do not depend on the locale, and member order.

#include "Json/Writer.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

namespace
{
    using Json::Array;
    using Json::Object;
    using Json::Value;

    // ver = "1.1", n = [1, 2], o = {x: -1}
    Value Message()
    {
        // Holds a string, an array of scalars and a nested object, so that one value shows how
        // each layout treats all three.
        return Object{{L"ver", L"1.1"}, {L"n", Array{1, 2}}, {L"o", Object{{L"x", -1}}}};
    }

    struct LayoutCase
    {
        const char* name;
        Value value;
        unsigned options;
        std::wstring expected;
    };

    TEST(JsonWriter, LayoutPerOption)
    {
        // Its outer array holds containers, so that array is spread over lines even under
        // SingleLineArrays, while the empty array inside it stays on one.
        const Value nested = Object{{L"a", Array{Object{{L"b", true}}, Array{}}}, {L"e", Object{}}};
        // SingleLineArrays alone already spreads objects over lines, and adding PrettyPrint
        // changes nothing in this message. Outside the compact layout an empty object still gets a
        // line break between its braces.
        const std::vector<LayoutCase> cases = {
            {"compact", Message(), 0, L"{\"ver\":\"1.1\",\"n\":[1,2],\"o\":{\"x\":-1}}"},
            {"single-line arrays", Message(), Json::SingleLineArrays,
             L"{\n    \"ver\" : \"1.1\",\n    \"n\" : [ 1, 2 ],\n    \"o\" : {\n        \"x\" : -1\n    }\n}"},
            {"pretty", Message(), Json::PrettyPrint,
             L"{\n    \"ver\" : \"1.1\",\n    \"n\" : [\n        1,\n        2\n    ],\n"
             L"    \"o\" : {\n        \"x\" : -1\n    }\n}"},
            {"both pretty bits", Message(), Json::PrettyPrint | Json::SingleLineArrays,
             L"{\n    \"ver\" : \"1.1\",\n    \"n\" : [ 1, 2 ],\n    \"o\" : {\n        \"x\" : -1\n    }\n}"},
            {"empty object, compact", Object{}, 0, L"{}"},
            {"empty object, single-line arrays", Object{}, Json::SingleLineArrays, L"{\n}"},
            {"empty object, pretty", Object{}, Json::PrettyPrint, L"{\n}"},
            {"empty array, single-line arrays", Array{}, Json::SingleLineArrays, L"[ ]"},
            {"empty array, pretty", Array{}, Json::PrettyPrint, L"[\n]"},
            {"strings on one line", Array{L"x", L"y"}, Json::SingleLineArrays, L"[ \"x\", \"y\" ]"},
            {"containers spread over lines", nested, Json::SingleLineArrays,
             L"{\n    \"a\" : [\n        {\n            \"b\" : true\n        },\n        [ ]\n    ],\n"
             L"    \"e\" : {\n    }\n}"},
            {"scalars", Array{nullptr, false, std::uint64_t(18446744073709551615u), INT64_MIN}, 0,
             L"[null,false,18446744073709551615,-9223372036854775808]"},
        };
        for (const LayoutCase& c : cases)
        {
            EXPECT_EQ(Json::Write(c.value, c.options), c.expected) << c.name;
        }
    }

    TEST(JsonWriter, MembersKeepTheirOrderAndRepeat)
    {
        // The writer does not merge repeated names: both members called a come out, in the order
        // given. The reader would keep only the last value.
        const Value v = Object{{L"type", L"recv"}, {L"ver", L"1.1"}, {L"a", 1}, {L"a", 2}};
        EXPECT_EQ(Json::Write(v, 0), L"{\"type\":\"recv\",\"ver\":\"1.1\",\"a\":1,\"a\":2}");
    }

    struct WriteEscapeCase
    {
        const char* name;
        std::wstring text;
        unsigned options;
        // The test adds the quotes, so the cases show just the escaped characters.
        std::wstring expected;      // between the quotes
    };

    TEST(JsonWriter, Escaping)
    {
        const std::vector<WriteEscapeCase> cases = {
            {"two-character escapes", L"\"\\\b\f\n\r\t", 0, L"\\\"\\\\\\b\\f\\n\\r\\t"},
            {"slash stays", L"a/b", 0, L"a/b"},
            {"control characters, upper-case hex", std::wstring(L"\x01\x1f\x7f", 3), 0, L"\\u0001\\u001F\\u007F"},
            {"NUL", std::wstring(1, L'\0'), 0, L"\\u0000"},
            {"C1 control stays whatever the locale", L"\x85", 0, L"\x85"},
            {"non-ASCII stays", L"\xe9\x44f\xfffd", 0, L"\xe9\x44f\xfffd"},
            {"below D7FF stays", L"\xd7fe", 0, L"\xd7fe"},
            {"D7FF to DFFF escaped", L"\xd7ff\xd800\xdfff", 0, L"\\uD7FF\\uD800\\uDFFF"},
            {"E000 stays", L"\xe000", 0, L"\xe000"},
            {"above FFFF as a surrogate pair", L"\x1f600", 0, L"\\uD83D\\uDE00"},
            {"highest character", L"\x10ffff", 0, L"\\uDBFF\\uDFFF"},
            {"no character: replacement", std::wstring(1, static_cast<wchar_t>(0x110000)), 0, L"\xfffd"},
            {"no character, escaped", std::wstring(1, static_cast<wchar_t>(-1)), Json::EscapeNonAscii, L"\\uFFFD"},
            {"escape non-ASCII", L"a\xe9\x1f600", Json::EscapeNonAscii, L"a\\u00E9\\uD83D\\uDE00"},
            {"raw text: no \\u at all", std::wstring(L"\x01\xd800\x1f600\n", 4), Json::RawText,
             std::wstring(L"\x01\xd800\x1f600\\n", 5)},
            {"raw wins over escape non-ASCII", L"\xe9", Json::RawText | Json::EscapeNonAscii, L"\xe9"},
        };
        for (const WriteEscapeCase& c : cases)
        {
            EXPECT_EQ(Json::Write(Value(c.text), c.options), L"\"" + c.expected + L"\"") << c.name;
        }
    }

    TEST(JsonWriter, LongTextsOfEscapes)
    {
        // Each character grows to 2, 6 or 12: the text outgrows any room
        // reserved for it, many times over.
        const struct
        {
            // Repeated 5000 times in the test; the last unit mixes plain characters with both
            // kinds of escape.
            std::wstring unit;
            std::wstring escaped;
        } cases[] = {
            {L"\"", L"\\\""},
            {L"a\\", L"a\\\\"},
            {L"\x01", L"\\u0001"},
            {L"\x1f600", L"\\uD83D\\uDE00"},
            {L"xyz\x1f600\n", L"xyz\\uD83D\\uDE00\\n"},
        };
        for (const auto& c : cases)
        {
            std::wstring text;
            std::wstring expected = L"[\"";
            // The expected text grows in step with the input. For \\x1f600 that makes 60000
            // characters from 5000.
            for (int i = 0; i < 5000; ++i)
            {
                text += c.unit;
                expected += c.escaped;
            }
            // On a failure the message shows the unit as JSON, so that a control character can be
            // read in the output.
            EXPECT_EQ(Json::Write(Array{text}, 0), expected + L"\"]") << Json::Write(Value(c.unit), 0);
        }
    }

    TEST(JsonWriter, NamesAreEscapedLikeValues)
    {
        // A quote and a control character in a name must be escaped, or the name would end early
        // and the text could not be read back.
        EXPECT_EQ(Json::Write(Object{{L"a\"b\x01", 1}}, 0), L"{\"a\\\"b\\u0001\":1}");
    }

    // A decimal comma in the program's global locale, as a host may set it.
    class CommaDecimal : public std::numpunct<wchar_t>
    {
    protected:
        wchar_t do_decimal_point() const override { return L','; }
        // Groups of three digits. Together with the other two overrides, a number formatted with
        // this locale would look like -1.234.567,25.
        std::string do_grouping() const override { return "\3"; }
        wchar_t do_thousands_sep() const override { return L'.'; }
    };

    // Puts the comma locale in force for the whole process during one test, so the tests of this
    // fixture must not run beside others in the same process.
    class JsonWriterReals : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The new locale takes ownership of the facet, so there is no delete. The rest comes
            // from the classic locale, and global() returns the former one, which is kept for
            // TearDown.
            m_saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
        }

        // Without this, later tests would run with a decimal comma.
        void TearDown() override { std::locale::global(m_saved); }

    private:
        std::locale m_saved;
    };

    TEST_F(JsonWriterReals, SeventeenDigitsWhateverTheLocale)
    {
        // Seventeen significant digits are enough to tell any two doubles apart, which is why 0.1
        // shows its tail; with 16 it is rounded back to 0.1. Trailing zeros are dropped, so 2.0 is
        // written as 2 and nothing in the text marks it as real. The case -1234567.25 would show
        // both a foreign decimal point and digit grouping.
        const struct
        {
            double value;
            unsigned options;
            const wchar_t* expected;
        } cases[] = {
            {2.0, 0, L"2"},
            {0.5, 0, L"0.5"},
            {0.1, 0, L"0.10000000000000001"},
            {0.1, Json::Precision16, L"0.1"},
            {1.0 / 3, 0, L"0.33333333333333331"},
            {1.0 / 3, Json::Precision16, L"0.3333333333333333"},
            {1e21, 0, L"1e+21"},
            {-1234567.25, 0, L"-1234567.25"},
            {1e-7, 0, L"9.9999999999999995e-08"},
        };
        for (const auto& c : cases)
        {
            // A whole number such as 2.0 is passed as a double, so Value holds a real in each
            // case.
            EXPECT_EQ(Json::Write(Value(c.value), c.options), c.expected) << c.value;
        }
    }
}
