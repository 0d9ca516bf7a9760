// Text conversions between UTF-8, the system locale (C, C.UTF-8 and a
// Windows-1251 locale) and wide strings; whole files as strings; the bounded
// buffer copy and the lenient decimal reader. Then the small text helpers:
// ASCII case conversion with its 7-bit flag, trimming, no-case comparisons,
// character classes, cutting and padding.

#include "Utils/StringCUtils.h"
#include "Utils/StringUtils.h"

#include "ESS/ErrorsSubsystem.h"
#include "Support/DeathTest.h"
#include "Utils/ArgStringList.h"
#include "Utils/LexicalCast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTextCodec>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
    using namespace std::string_literals;
    using testing::HasSubstr;

    // UTF-8 bytes and the wide text they stand for, both ways.
    struct Utf8Case
    {
        // Shown in the trace when a row fails, since the texts themselves may hold unprintable
        // bytes.
        const char* name;
        std::string utf8;
        // One element per code point, which requires a wchar_t of 32 bits: the emoji takes four
        // bytes in UTF-8 but a single element here.
        std::wstring wide;
    };

    // Shared by the UTF-8 test and the locale tests below, so a row added here must hold for every
    // locale listed there. Texts with an embedded NUL use the s suffix, because a plain literal
    // converted to a string would end at the NUL.
    const std::vector<Utf8Case> g_utf8Cases =
    {
        {"empty", "", L""},
        {"embedded NUL", "a\0b"s, L"a\0b"s},
        {"ASCII controls and DEL", "\x01\t\x1F~\x7F", L"\x01\t\x1F~\x7F"},
        {"two-byte", "\xC3\xA9", L"\u00E9"},
        {"three-byte", "\xE4\xB8\xAD", L"\u4E2D"},
        {"outside the BMP is one element", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"mixed", "x\xC3\xA9\xF0\x9F\x98\x80y", L"x\u00E9\U0001F600y"},
    };

    TEST(StringUtilsUtf8, ConvertsBothWays)
    {
        for (const Utf8Case& c : g_utf8Cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Utils::Utf8ToWstring(c.utf8), c.wide);
            EXPECT_EQ(Utils::WstringToUtf8(c.wide), c.utf8);
        }
    }

    TEST(StringUtilsUtf8, InvalidSequencesDecodeToReplacementCharacter)
    {
        // The literal is split because a hex escape takes every hex digit that follows, so "\xFFb"
        // would be read as one escape. The bad byte becomes one U+FFFD and the "b" after it
        // survives.
        EXPECT_EQ(Utils::Utf8ToWstring("a\xFF" "b"), L"a\uFFFDb");
        // A lead byte without its continuation byte is substituted too and not silently dropped at
        // the end of the text.
        EXPECT_EQ(Utils::Utf8ToWstring("\xC3"), L"\uFFFD");
    }

    // Wide texts that are not plain characters: a surrogate pair kept in two
    // elements (as Qt's own UTF-16 gives them) is one character again; a
    // lone surrogate or an element beyond U+10FFFF is U+FFFD, never some
    // other, valid character and never nothing.
    TEST(StringUtilsUtf8, ElementsThatAreNoCharacterAreSubstituted)
    {
        const std::string fffd = "\xEF\xBF\xBD";
        // A pair is combined as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00), so D83D DE00
        // becomes U+1F600. A high surrogate followed by another high one must be replaced without
        // consuming it, or the valid pair behind it would be lost. The negative row matters where
        // wchar_t is signed: a signed comparison with the upper limit alone would let it through.
        const struct
        {
            const char* name;
            std::wstring wide;
            std::string utf8;
        } cases[] =
        {
            {"lone high surrogate", L"a"s + wchar_t(0xD800) + L"b", "a" + fffd + "b"},
            {"lone high surrogate at the end", L"a"s + wchar_t(0xDBFF), "a" + fffd},
            {"lone low surrogate", std::wstring(1, wchar_t(0xDFFF)), fffd},
            {"reversed pair", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, fffd + fffd},
            {"surrogate pair as two elements", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
            {"pair after a lone high surrogate", std::wstring{wchar_t(0xD800), wchar_t(0xD83D), wchar_t(0xDE00)},
             fffd + "\xF0\x9F\x98\x80"},
            {"above U+10FFFF", L"x"s + wchar_t(0x110000) + L"y", "x" + fffd + "y"},
            {"largest element", std::wstring(1, wchar_t(0x7FFFFFFF)), fffd},
            {"negative element", std::wstring(1, wchar_t(-23)), fffd},
            {"last code point", std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Utils::WstringToUtf8(c.wide), c.utf8);
        }
    }

    // Runs each test under one locale ("" is the one the environment names;
    // the test binary also runs these tests in a process started under
    // LC_ALL=C) and gives the process its own locale back afterwards. Qt keeps
    // its locale codec until told to look again.
    class StringUtilsLocale : public testing::TestWithParam<const char*>
    {
    protected:
        void SetUp() override
        {
            // A null locale only queries the current setting. The returned text may be overwritten
            // by the next setlocale call, so it is copied into a string before the locale changes.
            m_saved = std::setlocale(LC_ALL, nullptr);
            // A failed assertion here skips the test body, but TearDown still runs. The old locale
            // is already saved at this point, so it can be restored.
            ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr);
            // Must follow setlocale: dropping Qt's codec earlier could let it settle on the
            // previous locale again.
            QTextCodec::setCodecForLocale(nullptr);
        }

        void TearDown() override
        {
            // The same order as in SetUp, first the C library's locale and then Qt's codec, so
            // that later tests see both restored.
            std::setlocale(LC_ALL, m_saved.c_str());
            QTextCodec::setCodecForLocale(nullptr);
        }

    private:
        std::string m_saved;
    };

    TEST_P(StringUtilsLocale, ConvertsBothWays)
    {
        // Qt takes the C locale's plain ASCII for UTF-8, so all locales agree.
        for (const Utf8Case& c : g_utf8Cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Utils::LocaleStringToUnicode(c.utf8), c.wide);
            EXPECT_EQ(Utils::UnicodeToLocaleString(c.wide), c.utf8);
        }
    }

    TEST_P(StringUtilsLocale, MalformedInputIsSubstitutedNotRefused)
    {
        // 0xE9 announces a three-byte UTF-8 sequence, but "z" cannot continue it. Only the lead
        // byte is substituted, and "z" is still read as itself.
        EXPECT_EQ(Utils::LocaleStringToUnicode("a\xE9z"), L"a\uFFFDz");
        EXPECT_EQ(Utils::UnicodeToLocaleString(L"a"s + wchar_t(0xD800)), "a\xEF\xBF\xBD");
        EXPECT_EQ(Utils::UnicodeToLocaleString(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
        EXPECT_EQ(Utils::UnicodeToLocaleString(std::wstring(1, wchar_t(0x7FFFFFFF))), "\xEF\xBF\xBD");

        // A command line holding bytes that are no UTF-8.
        Utils::ArgStringList args;
        args.push_back("prog");
        // The first bad byte stands before a normal letter and the second at the very end of the
        // argument. Each gives one U+FFFD, and the argument list keeps its length and order.
        args.push_back("--name=\xE9t\xE9");
        EXPECT_EQ(args.ToLocale(), (std::vector<std::wstring>{L"prog", L"--name=\uFFFDt\uFFFD"}));
    }

    TEST_P(StringUtilsLocale, NumbersKeepThePointSeparator)
    {
        // The comma is read as the decimal separator under every locale of the suite, so the
        // result does not depend on the locale's own number format.
        EXPECT_DOUBLE_EQ(Utils::StringToDouble("3,25"), 3.25);
        EXPECT_DOUBLE_EQ(Utils::StringToDouble(" 12 "), 12);
    }

    // Test names may hold only letters, digits and underscores, so the locale names cannot be used
    // as they are. Every value other than "" and "C" maps to the same name; a further locale needs
    // its own branch, because the names within a suite must be unique.
    std::string LocaleTestName(const testing::TestParamInfo<const char*>& info)
    {
        const std::string name = info.param;
        return name.empty() ? "Environment" : name == "C" ? "C" : "C_UTF8";
    }

    // Three locales and three parameterized tests give nine test runs.
    INSTANTIATE_TEST_SUITE_P(Locales, StringUtilsLocale, testing::Values("C", "C.UTF-8", ""), LocaleTestName);

    // A system whose locale encodes text as Windows-1251 (ru_RU.CP1251; this
    // machine has no such locale, so Qt is given the codec directly).
    class StringUtilsCp1251Locale : public testing::Test
    {
    protected:
        void SetUp() override
        {
            QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
            // Must come before the codec is installed: a null codec would make Qt return to the
            // system's own, and the tests would run with the wrong encoding.
            ASSERT_NE(codec, nullptr);
            QTextCodec::setCodecForLocale(codec);
        }

        // Returns Qt to the codec of the system locale. The C library's locale was not changed by
        // this fixture and needs no restoring.
        void TearDown() override { QTextCodec::setCodecForLocale(nullptr); }
    };

    TEST_F(StringUtilsCp1251Locale, ConvertsBetweenWindows1251Utf8AndWide)
    {
        // Each row gives one text in three encodings. A Cyrillic letter takes one byte in
        // Windows-1251, one wide element and two bytes in UTF-8, while the euro sign takes three
        // in UTF-8, so a mix-up of the encodings changes the length as well as the content.
        const struct
        {
            const char* name;
            std::string cp1251;
            std::wstring wide;
            std::string utf8;
        } cases[] =
        {
            {"ASCII", "abc 123", L"abc 123", "abc 123"},
            {"Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2", L"\u041F\u0440\u0438\u0432\u0435\u0442",
             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
            {"Yo and euro sign", "\xA8\xB8\x88", L"\u0401\u0451\u20AC", "\xD0\x81\xD1\x91\xE2\x82\xAC"},
            {"embedded NUL", "\xE0\0\xFF"s, L"\u0430\0\u044F"s, "\xD0\xB0\0\xD1\x8F"s},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Utils::LocaleStringToUnicode(c.cp1251), c.wide);
            EXPECT_EQ(Utils::UnicodeToLocaleString(c.wide), c.cp1251);
            // Chains two conversions to go from locale bytes to UTF-8 with the wide text in
            // between. The next line goes the other way and must return the original bytes.
            EXPECT_EQ(Utils::WstringToUtf8(Utils::LocaleStringToUnicode(c.cp1251)), c.utf8);
            EXPECT_EQ(Utils::UnicodeToLocaleString(Utils::Utf8ToWstring(c.utf8)), c.cp1251);
        }
    }

    // Assertion and exception texts and command lines are widened with the
    // locale's codec too.
    TEST_F(StringUtilsCp1251Locale, NarrowTextsOfTheSystemFollowTheCodec)
    {
        EXPECT_EQ(ESS::ToWide("\xCF\xF0"), L"\u041F\u0440");

        Utils::ArgStringList args;
        args.push_back("\xC8\xEC\xFF");
        EXPECT_EQ(args.ToLocale(), std::vector<std::wstring>{L"\u0418\u043C\u044F"});
    }

    // What Windows-1251 cannot represent becomes the codec's '?'; the
    // result is never empty.
    TEST_F(StringUtilsCp1251Locale, UnrepresentableCharactersBecomeQuestionMarks)
    {
        EXPECT_EQ(Utils::UnicodeToLocaleString(L"\u4E2D"), "?");
        EXPECT_EQ(Utils::UnicodeToLocaleString(L"a\u00E9b"), "a?b");
        // The emoji is a surrogate pair in Qt's UTF-16 but still one character, so a single
        // question mark is expected and not two.
        EXPECT_EQ(Utils::UnicodeToLocaleString(L"\U0001F600"), "?");
        // Under a UTF-8 codec a lone surrogate becomes U+FFFD. Windows-1251 has no such character,
        // so here the result is the codec's question mark.
        EXPECT_EQ(Utils::UnicodeToLocaleString(std::wstring(1, wchar_t(0xDBFF))), "?");
    }

    // Whatever codec the locale has, a narrow text reads as that codec reads
    // it: plain ASCII too, which UTF-16 and UTF-32 read as other characters.
    TEST(StringUtilsLocaleCodecs, TextsReadAsTheCodecReadsThem)
    {
        // Lengths that do not fill whole UTF-16 or UTF-32 units are included on purpose: "ab\xE9"
        // has three bytes. The 14 ASCII bytes of "plain text 123" are seven units in UTF-16, so a
        // shortcut that widens ASCII byte by byte would give a wrong result there.
        const std::vector<std::string> texts = {"", "plain text 123", "\x01\x1F\x7F", "a\0b"s, "ab\xE9", "\xC3\xA9"};
        for (const char* name : {"UTF-8", "ISO-8859-1", "ISO-8859-5", "Windows-1251", "KOI8-R", "UTF-16LE",
                                 "UTF-16BE", "UTF-32LE"})
        {
            SCOPED_TRACE(name);
            QTextCodec* codec = QTextCodec::codecForName(name);
            ASSERT_NE(codec, nullptr);
            QTextCodec::setCodecForLocale(codec);
            for (const std::string& text : texts)
            {
                SCOPED_TRACE(text);
                // The expected text comes from the codec itself, so a further codec or text can be
                // added without writing down its decoded form.
                const std::wstring expected = codec->toUnicode(text.data(), int(text.size())).toStdWString();
                EXPECT_EQ(Utils::LocaleStringToUnicode(text), expected);
            }
        }
        // The codec is global to the process; without this reset, later tests would convert with
        // the last one in the list.
        QTextCodec::setCodecForLocale(nullptr);
    }

    TEST(StringUtilsByteArray, MovesBytesUnchanged)
    {
        const std::string bytes = "a\0\xFF\x80z"s;
        EXPECT_EQ(Utils::ByteArrayToString(Utils::ByteArray(bytes)), bytes);
        // An array of size zero is not a null array. It converts to an empty string, whereas the
        // default-constructed array in the death test below ends the process.
        EXPECT_EQ(Utils::ByteArrayToString(Utils::ByteArray(std::size_t(0))), "");

        const Utils::ByteArray ab = Utils::WstringToByteArray(L"ab");
        // Each element is copied as its four bytes, lowest byte first, without a terminator, so
        // two characters make exactly eight bytes.
        EXPECT_EQ(Utils::ByteArrayToString(ab), "a\0\0\0b\0\0\0"s);
        EXPECT_EQ(ab.Capacity(), 8u);
        // Even an empty text gives a non-null array, so its result can be passed back to the
        // converters, which refuse null arrays.
        EXPECT_FALSE(Utils::WstringToByteArray(L"").IsNull());

        // Whole elements only: 7 bytes give one element.
        EXPECT_EQ(Utils::ByteArrayToWString(Utils::ByteArray("ab\0\0\0cd"s)), L"\x6261");
        // Elements are moved as raw memory and not checked as characters. The value -1, which
        // WstringToUtf8 would replace, must come back unchanged, as must the embedded NUL.
        const std::wstring wide = L"x\0"s + wchar_t(0x1F600) + wchar_t(-1);
        EXPECT_EQ(Utils::ByteArrayToWString(Utils::WstringToByteArray(wide)), wide);
    }

    TEST(StringUtilsByteArrayDeathTest, NullArrayIsFatal)
    {
        EXPECT_EXIT(Utils::ByteArrayToString(Utils::ByteArray()), testing::KilledBySignal(SIGTERM), HasSubstr("!IsNull()"));
        EXPECT_EXIT(Utils::ByteArrayToWString(Utils::ByteArray()), testing::KilledBySignal(SIGTERM), HasSubstr("!IsNull()"));
    }

    // A temporary folder of its own for each test.
    class StringUtilsFile : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // mkdtemp needs a writable string ending in six X characters and replaces them in
            // place. The pattern is therefore a non-const local, and it holds the real folder name
            // only after the call has succeeded.
            std::string pattern = (std::filesystem::temp_directory_path() / "zev-strutils-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            m_dir = pattern;
        }

        // Removes the folder with everything in it, so the tests need not clean up their files
        // themselves.
        void TearDown() override { std::filesystem::remove_all(m_dir); }

        std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

        std::filesystem::path m_dir;
    };

    TEST_F(StringUtilsFile, WritesAndReadsEveryByte)
    {
        std::string all;
        for (int i = 0; i < 256; ++i) all.push_back(char(i));
        // All 256 byte values appear on both sides of a mix of line ends, 516 bytes in total.
        // Comparing the size as well as the content shows that no line end is translated and that
        // a NUL does not cut the text short.
        const std::string text = all + "\r\n\n\r" + all;

        ASSERT_TRUE(Utils::StringToFile(PathOf("bytes"), text));
        EXPECT_EQ(std::filesystem::file_size(PathOf("bytes")), text.size());
        EXPECT_EQ(Utils::StringWithContentsOfFile(PathOf("bytes")), text);
    }

    TEST_F(StringUtilsFile, WritingTruncatesAnExistingFile)
    {
        ASSERT_TRUE(Utils::StringToFile(PathOf("f"), "a long first content"));
        // Without truncation the file would read "shortg first content", the tail of the longer
        // text left behind the new bytes.
        ASSERT_TRUE(Utils::StringToFile(PathOf("f"), "short"));
        EXPECT_EQ(Utils::StringWithContentsOfFile(PathOf("f")), "short");

        // Writing nothing must still empty the file and count as success.
        ASSERT_TRUE(Utils::StringToFile(PathOf("f"), ""));
        EXPECT_EQ(std::filesystem::file_size(PathOf("f")), 0u);
    }

    TEST_F(StringUtilsFile, UnreachablePathsFailQuietly)
    {
        const std::string missing = PathOf("no-such-folder/f");
        EXPECT_FALSE(Utils::StringToFile(missing, "x"));
        // A failed write must not create the missing parent folder as a side effect.
        EXPECT_FALSE(std::filesystem::exists(PathOf("no-such-folder")));
        // An unreadable file and an empty one give the same result, so a caller who must tell them
        // apart has to check the file separately.
        EXPECT_EQ(Utils::StringWithContentsOfFile(missing), "");

        // A folder opens for reading but holds no text.
        EXPECT_EQ(Utils::StringWithContentsOfFile(m_dir.string()), "");
        // The folder exists, but it cannot be opened for writing, so the call returns false and
        // does not raise an error.
        EXPECT_FALSE(Utils::StringToFile(m_dir.string(), "x"));
    }

    // The buffer cells of a copy: what the buffer holds after it, the last
    // cell having been filled with 'X' before.
    template<class Ch>
    void CheckCopies()
    {
        // For buffers of two cells or more, at most buffSize - 2 characters are copied, the cells
        // up to the last but one are filled with NUL, and the last cell stays untouched. With five
        // cells "abc" fits, while "abcd" is cut to "abc" and reported as not fitting. With two
        // cells no character has room, so "a" does not fit but the empty text does. A single cell
        // receives only the NUL.
        const struct
        {
            const char* src;
            std::size_t buffSize;
            bool fits;
            const char* cells;  // every cell of the buffer, '#' standing for NUL
        } cases[] =
        {
            {"abc", 5, true, "abc#X"},
            {"ab", 5, true, "ab##X"},
            {"", 5, true, "####X"},
            {"abcd", 5, false, "abc#X"},
            {"abcdef", 5, false, "abc#X"},
            {"a", 2, false, "#X"},
            {"", 2, true, "#X"},
            {"abc", 1, false, "#"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.src) + " into " + std::to_string(c.buffSize));
            std::basic_string<Ch> src(c.src, c.src + std::strlen(c.src));
            std::vector<Ch> buffer(c.buffSize, Ch('X'));

            // The size counts elements and not bytes, so the same table holds for char and
            // wchar_t.
            EXPECT_EQ(Utils::CopyStringToBuffer(buffer.data(), src.c_str(), c.buffSize), c.fits);

            std::string cells;
            // Shows each NUL as '#', which lets the whole buffer, including the cells after the
            // first terminator, be compared as ordinary text.
            for (Ch ch : buffer) cells.push_back(ch == Ch(0) ? '#' : char(ch));
            EXPECT_EQ(cells, c.cells);
        }
    }

    TEST(StringCUtils, CopiesWithinTheBuffer)
    {
        CheckCopies<char>();
        CheckCopies<wchar_t>();
    }

    TEST(StringCUtilsDeathTest, EmptyBufferIsFatal)
    {
        char c = 'X';
        wchar_t w = L'X';
        // The pointer is valid, so only the size can trigger the failure: a buffer without cells
        // has no place even for the terminator.
        EXPECT_EXIT(Utils::CopyStringToBuffer(&c, "a", 0), testing::KilledBySignal(SIGTERM), HasSubstr("buffSize >= 1"));
        EXPECT_EXIT(Utils::CopyStringToBuffer(&w, L"a", 0), testing::KilledBySignal(SIGTERM), HasSubstr("buffSize >= 1"));
    }

    TEST(StringUtilsStringToDouble, ReadsLeniently)
    {
        const struct
        {
            std::string text;
            double value;
        } cases[] =
        {
            {"  12 ", 12},
            {"0", 0},
            {"3,25", 3.25},
            {"3.25", 3.25},
            {"12abc34", 12.34},
            {"1 500", 1.5},
            {"7 kg", 7},
            {"1e5", 1.5},
            {"-5", 0.5},
            {"-2.5", 0.2},
            {"1.5e3", 1500},
            {"3.25 kg", 3.25},
            {"\t3;;;25\n", 3.25},
            {"abc", 0},
            {"", 0},
            {"   ", 0},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE("'" + c.text + "'");
            EXPECT_DOUBLE_EQ(Utils::StringToDouble(c.text), c.value);
            EXPECT_DOUBLE_EQ(Utils::StringToDouble(std::wstring(c.text.begin(), c.text.end())), c.value);
        }
    }

    TEST(StringUtilsStringToDouble, WideTextKeepsOnlyTheLowByte)
    {
        // U+0133 narrows to '3', U+012C to ','.
        EXPECT_DOUBLE_EQ(Utils::StringToDouble(std::wstring{wchar_t(0x133), wchar_t(0x12C), L'2', L'5'}), 3.25);
    }

    TEST(StringUtilsStringToDouble, AllDigitTextOutOfRangeThrows)
    {
        // The text stands for 10 to the power 400, beyond the largest double of about 1.8e308. A
        // caller who relies on the lenient reading of bad text must still be ready for this
        // exception.
        EXPECT_THROW(Utils::StringToDouble("1" + std::string(400, '0')), BadLexicalCast);
    }
}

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
        // The characters "@", "[", "`" and "{" are the direct neighbours of the two letter ranges
        // in ASCII, so a range check that is off by one would change them. 0x7F and 0x80 mark the
        // border of the 7-bit flag: the first is still ASCII, the second is not.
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
            // Preset to the opposite of the expected value, so a function that forgets to write
            // the flag fails the check.
            bool ascii = !c.ascii;
            EXPECT_EQ(Utils::StringUpCase(c.text, &ascii), c.upper);
            EXPECT_EQ(ascii, c.ascii);
            ascii = !c.ascii;
            EXPECT_EQ(Utils::StringLowerCase(c.text, &ascii), c.lower);
            EXPECT_EQ(ascii, c.ascii);
            // The flag argument may be left out.
            EXPECT_EQ(Utils::StringUpCase(c.text), c.upper);

            // The form with an output string does not resize it: the size must already equal that
            // of the input, or the call is fatal. It returns the 7-bit flag directly.
            std::string out(c.text.size(), '?');
            EXPECT_EQ(Utils::StringLowerCase(c.text, out), c.ascii);
            EXPECT_EQ(out, c.lower);
        }
    }

    TEST(StringCase, WideConvertsEveryElement)
    {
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
        // TrimBlanks removes only space, tab, carriage return and line feed. TrimStr also removes
        // vertical tab and form feed, which is the difference in the "\va\f" row. Neither touches
        // blanks inside the text.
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
            const std::wstring wide(c.text.begin(), c.text.end());
            EXPECT_EQ(Utils::TrimBlanks(wide), std::wstring(c.blanks.begin(), c.blanks.end()));
            EXPECT_EQ(Utils::TrimStr(wide), std::wstring(c.spaces.begin(), c.spaces.end()));
        }
    }

    struct CompareCase
    {
        // The text that is examined; the other string is the part looked for, or the equal partner
        // in the equality table.
        std::string a;
        std::string b;
        bool expected;
    };

    // Checks a comparison and its wide twin on the same table.
    template<class Fn>
    void ExpectBothTwins(const char* name, Fn compare, const std::vector<CompareCase>& cases)
    {
        for (const CompareCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << name << " '" << c.a << "' '" << c.b << "'");
            // The same callable gets narrow and then wide strings, so it must accept both. The
            // callers pass generic lambdas, because the name of an overloaded function cannot be
            // deduced as a template argument.
            EXPECT_EQ(compare(c.a, c.b), c.expected);
            EXPECT_EQ(compare(std::wstring(c.a.begin(), c.a.end()), std::wstring(c.b.begin(), c.b.end())), c.expected);
        }
    }

    TEST(StringCompare, PrefixSuffixAndNoCaseTables)
    {
        // The only case-sensitive comparison in this group: "AB" is not a prefix of "abc". As in
        // the other prefix, suffix and contains tables, a part longer than the text never matches.
        ExpectBothTwins("StringStartWith", [](const auto& a, const auto& b) { return Utils::StringStartWith(a, b); },
                        {{"abc", "ab", true}, {"abc", "AB", false}, {"ab", "abc", false}, {"abc", "", true}});
        ExpectBothTwins("StringEqualNoCase", [](const auto& a, const auto& b) { return Utils::StringEqualNoCase(a, b); },
                        {{"Abc", "aBC", true}, {"abc", "ab", false}, {"", "", true}});
        ExpectBothTwins("StringContainsNoCase",
                        [](const auto& a, const auto& b) { return Utils::StringContainsNoCase(a, b); },
                        {{"abc", "", true}, {"xABcx", "bC", true}, {"abc", "abcd", false}});
        ExpectBothTwins("StartedWithNoCase", [](const auto& a, const auto& b) { return Utils::StartedWithNoCase(a, b); },
                        {{"ab", "abc", false}, {"/Entry x", "/ENTRY", true}, {"abc", "b", false}});
        // The match must reach the end of the text, so ".tx" does not count for "Report.TXT"
        // although it occurs there. An empty ending always matches.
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
        // Empty text passes all three class tests, because it holds no character that breaks them.
        // A caller who needs at least one digit or letter must check for emptiness as well. The
        // two bytes of a UTF-8 "é" count as neither letters nor digits.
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
        // At most one character is removed, so "a//" keeps its first slash. The text is changed in
        // place, and an empty text stays as it is.
        for (const ClearCase& c : std::vector<ClearCase>{{"a//", '/', "a/"}, {"", '/', ""}, {"a/b", '/', "a/b"}, {"/", '/', ""}})
        {
            std::string narrow = c.text;
            Utils::ClearLastCharIf(narrow, c.c);
            EXPECT_EQ(narrow, c.expected) << c.text;
            std::wstring wide(c.text.begin(), c.text.end());
            Utils::ClearLastCharIf(wide, wchar_t(c.c));
            EXPECT_EQ(wide, std::wstring(c.expected.begin(), c.expected.end())) << c.text;
        }

        EXPECT_EQ(Utils::QuoteString(L"a b", L"\""), L"\"a b\"");
        // The quote may be longer than one character and is put unchanged on both sides, not split
        // into an opening and a closing half.
        EXPECT_EQ(Utils::QuoteString(L"", L"<>"), L"<><>");

        struct CutCase
        {
            std::string text;
            // The greatest length of the result, with the ending included: 8 leaves five
            // characters of "Hello world" before the three dots. A text that already fits is
            // returned without the ending.
            std::size_t size;
            std::string ending;
            std::string expected;
        };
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
            // The wide form is compared with the narrow result, so both must cut at the same
            // place.
            EXPECT_EQ(Utils::CutString(std::wstring(c.text.begin(), c.text.end()), c.size,
                                       std::wstring(c.ending.begin(), c.ending.end())),
                      std::wstring(cut.begin(), cut.end()));
        }

        struct PadCase
        {
            std::string text;
            // The wanted total length and not the number of characters to add: "7" padded to 3
            // gets two zeros. It is signed, and a width below the text's length, even a negative
            // one, leaves the text whole instead of cutting it.
            int width;
            char fill;
            std::string left;
            std::string right;
        };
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
        // True puts the fill character on the left.
        Utils::PadString(std::string("x"), 2, true, '-', out);
        EXPECT_EQ(out, "-x");
    }

    TEST(StringHelpers, MisuseIsFatal)
    {
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text, "src/Utils/StringUtils"}); };
        TestSupport::ExpectDeaths({
            {"up-case into a string of another size", [] {
                 // Two cells for three characters: the output must have exactly the input's size,
                 // since it is not resized to fit.
                 std::string out(2, ' ');
                 Utils::StringUpCase(std::string("abc"), out);
             }, SIGTERM, fatal("in.size() == out.size()")},
            {"lower-case into a string of another size", [] {
                 std::string out;
                 Utils::StringLowerCase(std::string("a"), out);
             }, SIGTERM, fatal("in.size() == out.size()")},
            {"ending as long as the cut size", [] {
                 // The text is longer than 3, so it has to be cut, and the ending alone would fill
                 // the whole result. The ending must be shorter than the size, so that at least
                 // one character of the text remains.
                 Utils::CutString(std::string("Hello world"), 3, std::string("..."));
             }, SIGTERM, fatal("ending.size() < size")},
        });
    }
}
