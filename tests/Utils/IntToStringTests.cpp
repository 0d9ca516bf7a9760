// Number text and hex dumps: decimal and hexadecimal output (also into
// buffers that must not be overrun), the parsers with their partial outputs
// and silent wrap-around, and hex dumps in both directions.

#include "Utils/IntToString.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<Platform::byte>;

    // A buffer with guard bytes behind the length handed to the function, so
    // that a write beyond that length shows.
    class GuardedBuffer
    {
    public:
        // The function under test is told only size, while the vector holds eight more characters.
        // A size of 10 gives 18 characters, all '#', so a write at index 10 lands in the guard
        // instead of in foreign memory.
        explicit GuardedBuffer(size_t size) : m_size(size), m_bytes(size + c_guard, c_fill) {}

        char* Get() { return m_bytes.data(); }
        size_t Size() const { return m_size; }
        // Reads up to the first NUL, so it may be called only after the function under test has
        // reported success. A buffer still full of '#' holds no NUL, and the read would run past
        // its end.
        std::string Text() const { return m_bytes.data(); }
        // Compares the whole allocation, guard included, so a refusal that passes this check needs
        // no separate GuardIntact().
        bool Untouched() const { return std::string(m_bytes.begin(), m_bytes.end()) == std::string(m_bytes.size(), c_fill); }
        bool GuardIntact() const
        {
            // Starts at m_size, the first character the function was not given, and compares the
            // eight characters from there to the end.
            return std::string(m_bytes.begin() + m_size, m_bytes.end()) == std::string(c_guard, c_fill);
        }

    private:
        static constexpr size_t c_guard = 8;
        // A character that none of the number texts contains, so that output written over the fill
        // cannot look like the fill.
        static constexpr char c_fill = '#';
        size_t m_size;
        std::vector<char> m_bytes;
    };

    // A fatal assertion whose message is exactly the checked expression.
    TestSupport::DeathCase Asserts(const std::string& name, const std::string& text, std::function<void()> fn)
    {
        // The line breaks and markers on both sides pin the expression at both ends: a longer
        // expression that merely contains the text does not match. The child process has to end by
        // SIGTERM, so another kind of crash fails the case too.
        return {name, std::move(fn), SIGTERM, testing::HasSubstr(">>>\n" + text + "\n<<<\n")};
    }

    // The suite name ends in DeathTest because GoogleTest runs suites so named before the others,
    // which matters as death tests start child processes.
    TEST(NumberTextDeathTest, BadArgumentsAndMalformedDumpsAreFatal)
    {
        // This has to equal the asserted source expression character for character, so renaming an
        // argument there means changing it here. The string form passes its own buffer to the
        // buffer form and asserts the result, which is how a byte count outside 0 to 4 becomes
        // fatal.
        const std::string hexCheck = "IntToHexString(value, buff, sizeof(buff), add0xPrefix, minAddBytes)";
        // The parser takes two characters, then one blank, and so on. "00 0" leaves a piece of one
        // character and fails the size check; "00  0f" passes the separator check but then takes "
        // 0" as digits; "00 0f (...)" gets as far as "(.". A dump cut with a suffix can therefore
        // not be read back. A null address is fatal even for length 0.
        TestSupport::ExpectDeaths({
            Asserts("5 bytes", hexCheck, [] { Utils::IntToHexString(1, false, 5); }),
            Asserts("-1 bytes", hexCheck, [] { Utils::IntToHexString(1, true, -1); }),
            Asserts("null address", "pData != 0", [] { Utils::DumpToHexString(nullptr, 0, 0); }),
            Asserts("null address, own suffix", "pData != 0", [] {
                std::string out;
                Utils::DumpToHexString(nullptr, 3, out, 0, "");
            }),
            Asserts("single digit", "subs.size() == 2", [] { Utils::HexDumpToVector("0"); }),
            Asserts("odd digit at the end", "subs.size() == 2", [] { Utils::HexDumpToVector("00 0"); }),
            Asserts("dash separator", "s.at(pos) == ' '", [] { Utils::HexDumpToVector("00-0f"); }),
            Asserts("no separator", "s.at(pos) == ' '", [] { Utils::HexDumpToVector("000f"); }),
            Asserts("not a digit", "HexStringToInt(subs, val, false)", [] { Utils::HexDumpToVector("0g"); }),
            Asserts("two blanks", "HexStringToInt(subs, val, false)", [] { Utils::HexDumpToVector("00  0f"); }),
            Asserts("cut suffix", "HexStringToInt(subs, val, false)", [] { Utils::HexDumpToVector("00 0f (...)"); }),
        });
    }

    TEST(IntToString, WidthPadsInFrontOfTheWholeText)
    {
        struct Case { int value; int width; const char* expected; };
        // The width is a minimum for the complete text, sign included. "-5" has two characters, so
        // width 4 puts two zeros before the sign and gives "00-5". A width that is zero, negative
        // or shorter than the text changes nothing. INT_MIN is listed because its magnitude does
        // not fit in an int.
        const Case cases[] = {
            {0, 1, "0"},
            {7, 3, "007"},
            {1234, 2, "1234"},
            {1234, 4, "1234"},
            {INT_MAX, 1, "2147483647"},
            {INT_MIN, 1, "-2147483648"},
            {-5, 4, "00-5"},
            {-5, 0, "-5"},
            {42, -3, "42"},
            {10, 1, "10"},
            {-10, 1, "-10"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Utils::IntToString(c.value, c.width), c.expected) << c.value << " width " << c.width;
        }
    }

    TEST(IntToString, SignOnlyForPositiveValues)
    {
        struct Case { int value; const char* expected; };
        // Zero gets no plus sign, and negative values keep the minus sign they have anyway.
        const Case cases[] = {{7, "+7"}, {0, "0"}, {-7, "-7"}, {INT_MAX, "+2147483647"}, {INT_MIN, "-2147483648"}};
        for (const auto& c : cases)
        {
            EXPECT_EQ(Utils::IntToStringSign(c.value), c.expected) << c.value;
        }
    }

    TEST(IntToString, BufferFormRefusesWhatDoesNotFitAndWritesNothingOutside)
    {
        struct Case { int value; size_t size; bool ok; const char* expected; };
        // The required size does not follow the length of the actual text: 0 would fit in two
        // bytes, yet 10 are refused. 11 bytes cover ten digits and the NUL, or a sign, nine digits
        // and the NUL, as for -999999999.
        const Case cases[] = {
            {2147483647, 10, false, ""},
            {0, 10, false, ""},
            {2147483647, 11, true, "2147483647"},
            {0, 11, true, "0"},
            {-999999999, 11, true, "-999999999"},
            // Sign, ten digits and the NUL need 12 bytes.
            {-1000000000, 11, false, ""},
            {INT_MIN, 11, false, ""},
            {INT_MIN, 12, true, "-2147483648"},
            {-12, 40, true, "-12"},
        };
        for (const auto& c : cases)
        {
            GuardedBuffer buff(c.size);
            EXPECT_EQ(Utils::IntToString(c.value, buff.Get(), buff.Size()), c.ok) << c.value << "/" << c.size;
            EXPECT_TRUE(buff.GuardIntact()) << c.value << "/" << c.size;
            if (c.ok)
            {
                EXPECT_EQ(buff.Text(), c.expected) << c.value << "/" << c.size;
            }
            else
            {
                // A refusal leaves the buffer as it was, without even a terminating NUL, so a
                // caller must not read it after false.
                EXPECT_TRUE(buff.Untouched()) << c.value << "/" << c.size;
            }
        }
    }

    TEST(IntToHexString, DigitsPrefixAndMinimumBytes)
    {
        struct Case { Platform::dword value; bool prefix; int minBytes; const char* expected; };
        // The minimum counts bytes, two digits each: 0x1234 with 3 becomes "001234". With 0
        // nothing is padded, so zero is the single digit "0", while 1 makes it "00". A minimum
        // below the value's own length never cuts digits: 0xABCDEF01 with 2 keeps all eight. The
        // prefix is not part of the count.
        const Case cases[] = {
            {0, false, 0, "0"},
            {0, true, 0, "0x0"},
            {0, false, 1, "00"},
            {255, true, 1, "0xff"},
            {255, true, 4, "0x000000ff"},
            {0x1234, false, 0, "1234"},
            {0x1234, false, 1, "1234"},
            {0x1234, false, 3, "001234"},
            {0xABCDEF01, true, 0, "0xabcdef01"},
            {0xABCDEF01, false, 2, "abcdef01"},
            {0xFFFFFFFF, false, 4, "ffffffff"},
            {0x10, false, 0, "10"},
            {0x10000000, false, 0, "10000000"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Utils::IntToHexString(c.value, c.prefix, c.minBytes), c.expected) << c.expected;

            // The smallest sizes that are accepted: eight digits and the NUL make 9, and "0x" adds
            // two more.
            GuardedBuffer buff(c.prefix ? 11 : 9);
            // ASSERT rather than EXPECT, because after a refusal there would be no NUL for Text()
            // to stop at.
            ASSERT_TRUE(Utils::IntToHexString(c.value, buff.Get(), buff.Size(), c.prefix, c.minBytes)) << c.expected;
            EXPECT_EQ(buff.Text(), c.expected);
            EXPECT_TRUE(buff.GuardIntact()) << c.expected;
        }
    }

    TEST(IntToHexString, BufferFormRefusesShortBuffersAndBadByteCounts)
    {
        struct Case { size_t size; bool prefix; int minBytes; bool ok; };
        // The first four rows step over the size limit with and without prefix. The last four keep
        // a sufficient size of 11, so there the byte count alone decides: 4 is the largest
        // accepted, 5 and negative counts are refused.
        const Case cases[] = {
            {8, false, 0, false},
            {9, false, 0, true},
            {10, true, 0, false},
            {11, true, 0, true},
            {11, true, 4, true},
            {11, true, 5, false},
            {11, true, -1, false},
            {11, true, INT_MIN, false},
        };
        for (const auto& c : cases)
        {
            GuardedBuffer buff(c.size);
            EXPECT_EQ(Utils::IntToHexString(0xFFFFFFFF, buff.Get(), buff.Size(), c.prefix, c.minBytes), c.ok)
                << c.size << "/" << c.prefix << "/" << c.minBytes;
            // Success must keep the guard; refusal must leave every character alone.
            EXPECT_TRUE(c.ok ? buff.GuardIntact() : buff.Untouched()) << c.size << "/" << c.prefix << "/" << c.minBytes;
        }
    }

    TEST(DumpToHexString, BytesLimitAndSuffix)
    {
        const Platform::byte data[3] = {0x00, 0x0F, 0xA0};
        struct Case { size_t length; size_t limit; const char* suffix; const char* expected; };
        // A limit of 0 means no limit. The suffix appears only if bytes were left out, so limits 3
        // and 9 for three bytes give the plain dump. When the dump is cut, the blank after the
        // last byte stays in front of the suffix, which is why an empty suffix gives "00 " with a
        // trailing blank.
        const Case cases[] = {
            {3, 0, "(...)", "00 0f a0"},
            {3, 2, "(...)", "00 0f (...)"},
            {3, 1, "(...)", "00 (...)"},
            {3, 3, "(...)", "00 0f a0"},
            {3, 9, "(...)", "00 0f a0"},
            {3, 1, "", "00 "},
            {3, 2, "<more>", "00 0f <more>"},
            {1, 0, "(...)", "00"},
            {0, 0, "(...)", ""},
            {0, 2, "(...)", ""},
        };
        for (const auto& c : cases)
        {
            // The old content shows that the text is replaced, not appended to, even when the dump
            // is empty.
            std::string out = "previous text";
            Utils::DumpToHexString(data, c.length, out, c.limit, c.suffix);
            EXPECT_EQ(out, c.expected) << c.length << "/" << c.limit;
        }
        // Without a suffix argument, the returning form marks a cut with "(...)".
        EXPECT_EQ(Utils::DumpToHexString(data, 3, 2), "00 0f (...)");
        EXPECT_EQ(Utils::DumpToHexString(data, 3, 0), "00 0f a0");
    }

    TEST(DumpToHexString, VectorForms)
    {
        const std::vector<unsigned char> bytes = {0xDE, 0xAD};
        std::string out = "old";
        Utils::DumpToHexString(bytes, out);
        EXPECT_EQ(out, "de ad");
        EXPECT_EQ(Utils::DumpToHexString(bytes), "de ad");

        const std::vector<unsigned char> empty;
        // out still holds "de ad" here, so the empty result proves that an empty vector clears it.
        Utils::DumpToHexString(empty, out);
        EXPECT_EQ(out, "");
        // The two vector forms differ on empty input: the one that returns the text throws, so
        // callers that may have no bytes need the form with the output string.
        EXPECT_THROW(Utils::DumpToHexString(empty), std::out_of_range);
    }

    TEST(HexDump, EveryByteRoundTrips)
    {
        std::vector<unsigned char> all(256);
        for (size_t i = 0; i < all.size(); ++i)
        {
            all[i] = static_cast<unsigned char>(i);
        }
        const std::string dump = Utils::DumpToHexString(all);
        // Two digits for each byte and a blank between neighbours, none at the end: 768 - 1 = 767
        // characters.
        EXPECT_EQ(dump.size(), 256u * 3 - 1);
        EXPECT_EQ(Utils::HexDumpToVector(dump), Bytes(all.begin(), all.end()));
    }

    TEST(HexDump, ParsesDumpsInEitherCase)
    {
        struct Case { const char* text; Bytes expected; };
        // One blank after the last byte is accepted, so a dump cut with an empty suffix, such as
        // "00 ", can be parsed. An empty text gives an empty vector and is no error.
        const Case cases[] = {
            {"", {}},
            {"00 0f a0", {0x00, 0x0F, 0xA0}},
            {"00 0f a0 ", {0x00, 0x0F, 0xA0}},
            {"00 0F A0", {0x00, 0x0F, 0xA0}},
            {"ff", {0xFF}},
            {"Ab ", {0xAB}},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Utils::HexDumpToVector(c.text), c.expected) << '"' << c.text << '"';
        }
    }

    TEST(StringToInt, SignedParseWrapsAndKeepsPartialValue)
    {
        struct Case { const char* text; bool ok; int out; };
        // Values wrap modulo 2^32 without failing: 4294967298 is 2^32 + 2 and gives 2, and
        // 2147483648 gives INT_MIN. On a bad character the digits read so far are stored, but the
        // sign is applied only after a complete parse, so "-12a" leaves 12. A plus sign or a
        // leading blank counts as a bad character and leaves 0.
        const Case cases[] = {
            {"-12", true, -12},
            {"0", true, 0},
            {"-0", true, 0},
            {"007", true, 7},
            {"2147483647", true, INT_MAX},
            {"-2147483648", true, INT_MIN},
            {"4294967298", true, 2},
            {"2147483648", true, INT_MIN},
            {"12a", false, 12},
            {"-12a", false, 12},
            {"a", false, 0},
            {"", false, 0},
            {"-", false, 0},
            {"+5", false, 0},
            {" 5", false, 0},
            {"5 ", false, 5},
            {"--5", false, 0},
        };
        for (const auto& c : cases)
        {
            // 99 is no expected result, so the rows expecting 0 show that a failed parse still
            // overwrites the output.
            int out = 99;
            EXPECT_EQ(Utils::StringToInt(c.text, out), c.ok) << '"' << c.text << '"';
            EXPECT_EQ(out, c.out) << '"' << c.text << '"';

            int outStr = 99;
            EXPECT_EQ(Utils::StringToInt(std::string(c.text), outStr), c.ok) << '"' << c.text << '"';
            EXPECT_EQ(outStr, c.out) << '"' << c.text << '"';
        }

        int out = 99;
        // A null pointer is handled like an empty text: false, with 0 written over the 99.
        EXPECT_FALSE(Utils::StringToInt(static_cast<const char*>(nullptr), out));
        EXPECT_EQ(out, 0);

        // The string form stops at the first NUL.
        EXPECT_TRUE(Utils::StringToInt(std::string("12\0zz", 5), out));
        EXPECT_EQ(out, 12);
    }

    TEST(StringToInt, UnsignedParseWritesOnlyOnSuccess)
    {
        // Differs from each value that a successful row expects, so finding it afterwards means
        // nothing was written.
        constexpr unsigned int c_untouched = 77;
        struct Case { const char* text; bool canBeNegative; bool ok; unsigned int out; };
        // Without canBeNegative, results above INT_MAX are refused: 3000000000 would be negative
        // as an int. With it, both 3000000000 and "-1" pass, the latter as 0xFFFFFFFF. "-0" passes
        // either way because the value decides, not the sign. Unlike the signed parse, a failure
        // stores no partial value.
        const Case cases[] = {
            {"0", false, true, 0},
            {"2147483647", false, true, 2147483647u},
            {"3000000000", false, false, c_untouched},
            {"3000000000", true, true, 3000000000u},
            {"-1", false, false, c_untouched},
            {"-1", true, true, 0xFFFFFFFFu},
            {"-0", false, true, 0},
            {"", true, false, c_untouched},
            {"-", true, false, c_untouched},
            {"12a", true, false, c_untouched},
            {"+1", true, false, c_untouched},
        };
        for (const auto& c : cases)
        {
            unsigned int out = c_untouched;
            EXPECT_EQ(Utils::StringToInt(std::string(c.text), out, c.canBeNegative), c.ok)
                << '"' << c.text << "\" " << c.canBeNegative;
            EXPECT_EQ(out, c.out) << '"' << c.text << "\" " << c.canBeNegative;
        }

        unsigned int out = c_untouched;
        // Here the NUL inside the string counts as a bad character, whereas the signed string form
        // stops at it and succeeds.
        EXPECT_FALSE(Utils::StringToInt(std::string("1\0", 2), out, false));
        EXPECT_EQ(out, c_untouched);
    }

    TEST(HexCharToInt, DigitsOfBothCasesOnly)
    {
        struct Case { char c; int value; };
        const Case digits[] = {
            {'0', 0},   {'1', 1},   {'2', 2},   {'3', 3},   {'4', 4},   {'5', 5},   {'6', 6},   {'7', 7},
            {'8', 8},   {'9', 9},   {'a', 10},  {'b', 11},  {'c', 12},  {'d', 13},  {'e', 14},  {'f', 15},
            {'A', 10},  {'B', 11},  {'C', 12},  {'D', 13},  {'E', 14},  {'F', 15},
        };
        // Starting from -1 everywhere and entering only the 22 digits makes the loop below check
        // the other 234 byte values as well.
        int expected[256];
        std::fill(std::begin(expected), std::end(expected), -1);
        for (const Case& d : digits) expected[static_cast<unsigned char>(d.c)] = d.value;

        // Every other byte value, the neighbours of the three ranges and the
        // bytes above 127 among them, is no digit.
        for (int i = 0; i < 256; ++i)
        {
            // Where char is signed, values from 128 on arrive as negative numbers, so a lookup
            // that used them directly as an index would go wrong here.
            EXPECT_EQ(Utils::HexCharToInt(static_cast<char>(i)), expected[i]) << i;
        }
    }

    TEST(HexStringToInt, PrefixDigitLimitAndPartialValue)
    {
        constexpr unsigned int c_untouched = 0xDEAD;
        struct Case { const char* text; bool with0x; int maxDigits; bool ok; unsigned int out; };
        // With maxDigits 0 the whole text must be digits, eight at most; a ninth fails and leaves
        // the first eight. With a limit, exactly that many digits are needed and the rest is
        // ignored: "12zz" with 2 gives 0x12, while "1" with 2 fails. The prefix must be a
        // lower-case "0x" when asked for. When it is not, "0x1F" stops at the x and leaves 0. An
        // empty text or a missing prefix writes nothing.
        const Case cases[] = {
            {"0x1F", true, 0, true, 31},
            {"0X1F", true, 0, false, c_untouched},
            {"0x", true, 0, false, c_untouched},
            {"1F", true, 0, false, c_untouched},
            {"x1F", true, 0, false, c_untouched},
            {"0x1g", true, 0, false, 1},
            {"1F", false, 0, true, 31},
            {"abCD", false, 0, true, 0xABCD},
            {"12345678", false, 0, true, 0x12345678},
            {"FFFFFFFF", false, 0, true, 0xFFFFFFFF},
            {"123456789", false, 0, false, 0x12345678},
            {"0x123456789", true, 0, false, 0x12345678},
            {"12zz", false, 2, true, 0x12},
            {"0x12zz", true, 2, true, 0x12},
            {"1", false, 2, false, 1},
            {"123456789", false, 9, false, 0x12345678},
            {"1g", false, 0, false, 1},
            {"0x1F", false, 0, false, 0},
            {"", false, 0, false, c_untouched},
            {"", true, 0, false, c_untouched},
        };
        for (const auto& c : cases)
        {
            unsigned int out = c_untouched;
            EXPECT_EQ(Utils::HexStringToInt(c.text, out, c.with0x, c.maxDigits), c.ok)
                << '"' << c.text << "\" " << c.with0x << " " << c.maxDigits;
            EXPECT_EQ(out, c.out) << '"' << c.text << "\" " << c.with0x << " " << c.maxDigits;

            // The string form takes no digit limit, so it is comparable only with the rows that
            // have none.
            if (c.maxDigits == 0)
            {
                unsigned int outStr = c_untouched;
                EXPECT_EQ(Utils::HexStringToInt(std::string(c.text), outStr, c.with0x), c.ok) << '"' << c.text << '"';
                EXPECT_EQ(outStr, c.out) << '"' << c.text << '"';
            }
        }

        unsigned int out = c_untouched;
        // Unlike StringToInt, which stores 0 for a null pointer, this parser leaves the output
        // alone.
        EXPECT_FALSE(Utils::HexStringToInt(static_cast<const char*>(nullptr), out, false, 0));
        EXPECT_EQ(out, c_untouched);

        // The string form parses the whole string, a NUL included.
        EXPECT_FALSE(Utils::HexStringToInt(std::string("12\0", 3), out, false));
    }
}
