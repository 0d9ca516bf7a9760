// Qt helpers: Windows-1251 and DOS Cyrillic bytes, UTF-16 units, UCS-4 and
// UTF-8 moves into QString, whole-file reads, digit grouping, the listing of
// children, host texts, and the fatal base of PrefixFormat.

#include "Utils/HostPortText.h"
#include "Utils/QtHelpers.h"

#include "Support/DeathTest.h"
#include "TempFolder.h"

#include <QBuffer>
#include <QTextCodec>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sstream>
#include <string>

namespace
{
    // Taking unsigned char lets the tables use values above 0x7F, which would be a narrowing error
    // in a list of signed char.
    std::string Bytes(std::initializer_list<unsigned char> bytes)
    {
        return std::string(bytes.begin(), bytes.end());
    }

    TEST(QtHelpers, CodecsThisCodeNeedsArePresent)
    {
        // The byte tables below rest on this codec; where Qt lacks it, this failure names the
        // cause.
        EXPECT_NE(QTextCodec::codecForName("Windows-1251"), nullptr);
    }

    TEST(QStringToString, Windows1251AndDosCyrillic)
    {
        struct Case { const char16_t* text; bool dos; std::string expected; };
        // The DOS bytes are the Windows-1251 ones moved down: 0xC0 to 0xEF by 0x40 and 0xF0 to
        // 0xFF by 0x10. So the first letter goes from 0xCF to 0x8F and the second from 0xF0 to
        // 0xE0.
        const Case cases[] = {
            {u"Привет", false, Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2})},
            {u"Привет", true, Bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2})},
            {u"АЯая", true, Bytes({0x80, 0x9F, 0xA0, 0xEF})},
            {u"Ёё", false, Bytes({0xA8, 0xB8})},
            {u"Ёё", true, Bytes({0xA8, 0xB8})},          // not moved to code page 866
            {u"ok 1", true, "ok 1"},
            {u"\u4E2D", false, "?"},                      // no Windows-1251 byte
            {u"", true, ""},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(Utils::QStringToString(QString::fromUtf16(c.text), c.dos), c.expected);
        }

        std::ostringstream stream;
        // Streaming a QString writes Windows-1251 bytes, not UTF-8, just as the conversion without
        // the DOS flag does.
        stream << QString::fromUtf16(u"Да!");
        EXPECT_EQ(stream.str(), Bytes({0xC4, 0xE0, '!'}));
    }

    TEST(QtHelpers, WideAndUtf8Moves)
    {
        const QString smiley = QString::fromUtf16(u"a\U0001F600");
        // Each UTF-16 unit becomes one wchar_t, so the character outside the basic plane stays a
        // surrogate pair even where wchar_t has 32 bits.
        EXPECT_EQ(Utils::QStringToWString(smiley), (std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00)}));
        // The opposite direction reads whole code points and splits them into pairs where needed,
        // so the two functions are not inverses for such characters.
        EXPECT_EQ(Utils::WStringToQString(L"a\U0001F600\u0416"), QString::fromUtf16(u"a\U0001F600\u0416"));
        EXPECT_EQ(Utils::WStringToQString(L""), QString());

        // The explicit length carries the zero byte into the string; without it the literal would
        // end after the first letter. Four bytes give three characters, as D0 96 is one.
        const std::string utf8("\xD0\x96\0z", 4);
        const QString decoded = Utils::StringToQString(utf8);
        ASSERT_EQ(decoded.size(), 3);
        EXPECT_EQ(decoded, QString::fromUtf16(u"\u0416") + QChar(0) + QLatin1Char('z'));
    }

    TEST(QtLoadFile, ReadsWholeFileOrLeavesContent)
    {
        const TestUtils::TempFolder dir;
        // Starts with a zero byte and ends in CRLF, so a read that stops at zero or translates
        // line ends would be noticed. The length is needed for the same zero.
        const QByteArray bytes("\x00\x01zz\r\n", 6);
        const QString path = QString::fromStdString(dir.MakeFile("data.bin", bytes.toStdString()).string());

        QByteArray content("old");
        EXPECT_TRUE(Utils::QtLoadFile(path, content));
        EXPECT_EQ(content, bytes);

        QByteArray untouched("old");
        EXPECT_FALSE(Utils::QtLoadFile(QString::fromStdString((dir / "missing").string()), untouched));
        EXPECT_EQ(untouched, QByteArray("old"));
        // A folder is refused like a missing file, and the content is again left alone.
        EXPECT_FALSE(Utils::QtLoadFile(QString::fromStdString(dir.Dir().string() + "/"), untouched));
    }

    TEST(NumberFormat, GroupsOfThreeDigits)
    {
        struct Case { long value; const char* expected; };
        // Groups are counted from the right and the sign is not a digit: -123 gets no separator,
        // -1234 gets one. LONG_MIN has no positive counterpart in long, so negating the value
        // first would overflow.
        const Case cases[] = {
            {0, "0"},
            {123, "123"},
            {1000, "1'000"},
            {999999, "999'999"},
            {1234567, "1'234'567"},
            {-123, "-123"},
            {-1234, "-1'234"},
            {LONG_MIN, "-9'223'372'036'854'775'808"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(Utils::NumberFormat(c.value).toStdString(), c.expected) << c.value;
        }
    }

    TEST(ParentListChildren, CountOrTypesInChildOrder)
    {
        QObject parent;
        EXPECT_EQ(Utils::ParentListChildren(parent, true).toStdString(), "no children");
        EXPECT_EQ(Utils::ParentListChildren(parent, false).toStdString(), "no children");

        new QObject(&parent);   // owned by parent
        EXPECT_EQ(Utils::ParentListChildren(parent, true).toStdString(), "1 children");
        // The parent deletes its children, and they are listed in the order in which they were
        // attached, so the order of these lines decides the expected numbering.
        new QTimer(&parent);
        new QBuffer(&parent);
        EXPECT_EQ(Utils::ParentListChildren(parent, true).toStdString(), "3 children");
        EXPECT_EQ(Utils::ParentListChildren(parent, false).toStdString(), "0: QObject\n1: QTimer\n2: QBuffer");
    }

    TEST(HostPortText, CutPortAndIPv4)
    {
        EXPECT_EQ(UtilsQt::CutPort("host"), "host");
        EXPECT_EQ(UtilsQt::CutPort("host:80"), "host");
        // The cut is at the last colon, and only the part after it goes.
        EXPECT_EQ(UtilsQt::CutPort("a:b:c"), "a:b");
        EXPECT_EQ(UtilsQt::CutPort(""), "");

        struct Case { const char* address; bool v4; };
        // A port is optional, but four numbers are required and each must fit a byte, so 256 and
        // the three-part address fail.
        const Case cases[] = {
            {"10.0.0.1:443", true}, {"10.0.0.1", true},      {"127.0.0.1:0", true},
            {"[::1]:443", false},   {"::1", false},           {"localhost:80", false},
            {"", false},            {"10.0.0.256:1", false},  {"10.0.0:1", false},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(UtilsQt::IsIPv4(c.address), c.v4) << c.address;
        }
    }

    TEST(PrefixFormatDeathTest, BaseBelowTwoIsFatal)
    {
        // Dividing by 1 never makes a number smaller and dividing by 0 is undefined. The negative
        // base shows that the comparison is signed; as an unsigned number it would pass.
        for (int base : {0, 1, -1024})
        {
            TestSupport::ExpectDeath([base] { Utils::PrefixFormat(5000, base, 1, "%1%2"); }, SIGTERM,
                                     testing::HasSubstr("base > 1"));
        }
    }
}

TEST(QtHelpersJson, ObjectTextBecomesUtf8Bytes)
{
    Utils::JsonObject json;
    json.Add(L"text", Json::Value(std::wstring(L"\u0416\u20ac")));
    EXPECT_EQ(Utils::JsonToQArray(json, Utils::JsonWriteFormatOption::None),
              QByteArray("{\"text\":\"\xD0\x96\xE2\x82\xAC\"}"));
}
