// Configuration texts by value type, and the key rule for member names.

#include "AppUtils/AppCfgConv.h"
#include "AppUtils/AppConfigItem.h"

#include "Utils/LexicalCast.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>

namespace
{
    namespace Conv = AppUtils::AppCfgConv;
    using Conv::StringMap;

    // The prefix goes only when the name starts with a lower-case "m_" and has at least one more
    // character, so "m_" itself, "am_x" and "M_x" come back unchanged. A next character with no
    // upper case here, such as the digit in "m_1x" or the byte 0xE9, is kept as it is.
    TEST(MakeFieldFileName, DropsTheMemberPrefixAndUpperCasesTheNextLetter)
    {
        const struct
        {
            std::string name, key;
        } cases[] =
        {
            {"m_logToFile", "LogToFile"},
            {"m_MAUStartTimeout", "MAUStartTimeout"},
            {"m_RtcpAndJBLoggingEnabled", "RtcpAndJBLoggingEnabled"},
            {"m_resourcesPaths", "ResourcesPaths"},
            {"m_a", "A"},
            {"m_1x", "1x"},
            {"m_\xE9t\xE9", "\xE9t\xE9"},
            {"m_", "m_"},
            {"m", "m"},
            {"", ""},
            {"logToFile", "logToFile"},
            {"am_x", "am_x"},
            {"M_x", "M_x"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(AppUtils::MakeFieldFileName(c.name), c.key) << c.name;
        }
    }

    // Matching is exact: no trimming (" 1" fails) and no general case folding ("tRUE" fails
    // although "True" and "TRUE" pass).
    TEST(AppCfgConv, BoolReadsTheTwelveWordsAndPrintsADigit)
    {
        for (const char* text : {"1", "t", "T", "true", "True", "TRUE"})
        {
            EXPECT_TRUE(Conv::FromString<bool>(text)) << text;
        }
        for (const char* text : {"0", "f", "F", "false", "False", "FALSE"})
        {
            EXPECT_FALSE(Conv::FromString<bool>(text)) << text;
        }
        for (const char* text : {"yes", "", "2", " 1", "tRUE", "on"})
        {
            EXPECT_THROW(Conv::FromString<bool>(text), BadLexicalCast) << text;
        }
        // The printed digit is itself one of the accepted words, so a printed bool can be read
        // back.
        EXPECT_EQ(Conv::ToString(true), "1");
        EXPECT_EQ(Conv::ToString(false), "0");
    }

    TEST(AppCfgConv, NumbersReadWholeAndPrintAsWritten)
    {
        // The lowest int must be accepted, while 2147483648, one above the highest, is refused
        // below.
        EXPECT_EQ(Conv::FromString<int>("-2147483648"), std::numeric_limits<int>::min());
        EXPECT_EQ(Conv::FromString<unsigned short>("65535"), 65535);
        EXPECT_EQ(Conv::FromString<double>("2.5"), 2.5);
        for (const char* text : {"2147483648", " 1", "1 ", "0x10", "1.5", ""})
        {
            EXPECT_THROW(Conv::FromString<int>(text), BadLexicalCast) << text;
        }
        // 4294967296 is 2^32 and 65536 is 2^16, each one past the type's largest value; they must
        // raise and not wrap to 0.
        EXPECT_THROW(Conv::FromString<unsigned>("4294967296"), BadLexicalCast);
        EXPECT_THROW(Conv::FromString<unsigned short>("65536"), BadLexicalCast);
        // The largest double is about 1.8e308, so this must be refused and not become infinity.
        EXPECT_THROW(Conv::FromString<double>("1e400"), BadLexicalCast);

        EXPECT_EQ(Conv::ToString(-1), "-1");
        EXPECT_EQ(Conv::ToString(86400000u), "86400000");
        // Without the cast 8080 would be an int and the unsigned short conversion would go
        // untested.
        EXPECT_EQ(Conv::ToString((unsigned short)8080), "8080");
        EXPECT_EQ(Conv::ToString(1.0), "1");
        EXPECT_EQ(Conv::ToString(2.5), "2.5");
        // 0.1 has no exact binary form, so the text must carry enough digits to pick out the same
        // double again.
        EXPECT_EQ(Conv::FromString<double>(Conv::ToString(0.1)), 0.1) << "a double prints back exactly";
    }

    TEST(AppCfgConv, StringsPrintBetweenQuotesWithNothingEscaped)
    {
        // Blanks and quotes are part of the value at this level; the conversion doesn't unquote.
        EXPECT_EQ(Conv::FromString<std::string>(" a \"b\" "), " a \"b\" ");
        EXPECT_EQ(Conv::ToString(std::string("a \"b\"")), "\"a \"b\"\"");
        EXPECT_EQ(Conv::ToString(std::string()), "\"\"");
    }

    // Every byte becomes the character of the same value, so printing gives
    // the bytes back exactly.
    TEST(AppCfgConv, WideStringsKeepEveryByte)
    {
        // The loop fills both strings with the values 1 to 255, leaving out the zero byte.
        std::string bytes;
        std::wstring wide;
        for (int b = 1; b < 256; ++b)
        {
            bytes.push_back(char(b));
            // Widened from the int b and not from the char, which would be negative from 128 up
            // where char is signed.
            wide.push_back(wchar_t(b));
        }
        EXPECT_EQ(Conv::FromString<std::wstring>(bytes), wide);
        EXPECT_EQ(Conv::ToString(wide), "\"" + bytes + "\"");
        // U+0441 is 0x0441; its low byte 0x41 is the letter A.
        EXPECT_EQ(Conv::ToString(std::wstring(L"\u0441")), "\"A\"") << "a character above 255 keeps its low byte";
    }

    TEST(AppCfgConv, MapsReadEntriesAndPrintThemInKeyOrder)
    {
        // Blanks around keys and values are dropped and empty entries skipped, here the one
        // between ";;" and the one after the last ";".
        EXPECT_EQ(Conv::FromString<StringMap>(" 2 = 200 ;; 1=100; "), (StringMap{{"1", "100"}, {"2", "200"}}));
        // The first '=' splits the entry, so later ones belong to the value.
        EXPECT_EQ(Conv::FromString<StringMap>("k = a=b"), (StringMap{{"k", "a=b"}}));
        EXPECT_TRUE(Conv::FromString<StringMap>("").empty());
        EXPECT_THROW(Conv::FromString<StringMap>("1=100; 2"), ESS::Exception);
        EXPECT_THROW(Conv::FromString<StringMap>("1=100; 1=200"), ESS::Exception);

        // Each entry is followed by "; ", the last one too, which the reader accepts as an empty
        // entry.
        EXPECT_EQ(Conv::ToString(StringMap{{"2", "200"}, {"1", "100"}}), "\"1 = 100; 2 = 200; \"");
        EXPECT_EQ(Conv::ToString(StringMap()), "\"\"");
    }

    // An item bound to a shared cell: the setter's value is what the cell
    // holds and the getter prints; a failed conversion stores nothing.
    TEST(BindAppConfigItem, GetterAndSetterShareTheCell)
    {
        const auto cell = std::make_shared<StringMap>(StringMap{{"k", "v"}});
        const AppUtils::AppConfigItem item = AppUtils::BindAppConfigItem("m_quickDial", "dial", cell);
        EXPECT_EQ(item.m_name, "m_quickDial");
        EXPECT_EQ(item.m_fileName, "QuickDial");
        EXPECT_EQ(item.m_description, "dial");
        EXPECT_EQ(item.m_getter(), "\"k = v; \"");

        // The item is const, yet its setter can be called, because it changes the shared cell and
        // not the item.
        item.m_setter("1 = 100");
        EXPECT_EQ(*cell, (StringMap{{"1", "100"}})) << "the parsed map replaces the whole value";
        // "x" has no '=', so parsing raises before the cell is assigned and the earlier map
        // survives.
        EXPECT_THROW(item.m_setter("x"), ESS::Exception);
        EXPECT_EQ(*cell, (StringMap{{"1", "100"}}));
    }
}
