// Trimming of long log texts: the limits' text form, the cutting rule for
// wide and Qt texts, and the surrogate pairs a Qt text never splits.

#include "AppUtils/HLLogLevel.h"
#include "AppUtils/TrimmLogMsg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    using AppUtils::TrimmLogMsg;
    using AppUtils::TrimmLogMsgParam;

    // The digit at index i is i % 10, so an expected text shows which part was kept: Digits(100)
    // ends in "56789".
    std::wstring Digits(std::size_t n)
    {
        std::wstring s;
        for (std::size_t i = 0; i < n; ++i) s += wchar_t(L'0' + i % 10);
        return s;
    }

    TEST(TrimmLogMsgParam, ReadsHeadSlashTail)
    {
        // Empty parts between slashes are skipped, so "8800//200" and "/1/2/" still give two
        // numbers. 4294967295 is the largest 32-bit value and is accepted.
        const std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> good = {
            {"8800/200", {8800, 200}}, {"8800//200", {8800, 200}}, {"/1/2/", {1, 2}}, {"0/0", {0, 0}},
            {"4294967295/1", {4294967295u, 1}},
        };
        for (const auto& [text, limits] : good)
        {
            const TrimmLogMsgParam p(text);
            EXPECT_EQ(p.m_head, limits.first) << text;
            EXPECT_EQ(p.m_tail, limits.second) << text;
        }
        // The second text is the check that must fail: the number of parts first, then the numbers
        // themselves. 4294967296 is one above the 32-bit range.
        const std::vector<std::pair<std::string, std::string>> bad = {
            {"8800", "sl.size() == 2"}, {"1/2/3", "sl.size() == 2"}, {"", "sl.size() == 2"},
            {"x/1", "ok"}, {"1/-2", "ok"}, {"1/4294967296", "ok"},
        };
        for (const auto& [text, check] : bad)
        {
            try
            {
                TrimmLogMsgParam p(text);
                ADD_FAILURE() << text << " was accepted";
            }
            catch (const std::exception& e)
            {
                EXPECT_THAT(e.what(), testing::HasSubstr("Bad trimming limits '" + text + "': " + check));
            }
        }
    }

    struct TrimmCase
    {
        std::size_t length;
        std::uint64_t head;
        std::uint64_t tail;
        std::wstring expected;   // empty: the text unchanged
    };

    TEST(TrimmLogMsg, WideTextTable)
    {
        const std::wstring text = Digits(100);
        // The cut text has to be shorter than the source. For 20 units with 4/4 the marker
        // "\n<-Cut 12 symbols->\n" takes 20 units itself, giving 28, so the text stays whole; 40
        // units do shrink to 28. With 8800/200 and 9000 units nothing is left to cut.
        const std::vector<TrimmCase> cases = {
            {9000, 8800, 200, L""},
            {100, 10, 5, Digits(10) + L"\n<-Cut 85 symbols->\n" + L"56789"},
            {100, 10, 0, Digits(10) + L"\n<-Cut 90 symbols->\n"},
            {20, 4, 4, L""},
            {40, 4, 4, L"0123\n<-Cut 32 symbols->\n6789"},
            {100, 100, 0, L""},
        };
        for (const TrimmCase& c : cases)
        {
            const std::wstring src = Digits(c.length);
            // The old content must be replaced even when the source is passed on unchanged.
            std::wstring dst = L"old";
            TrimmLogMsg(src, dst, TrimmLogMsgParam(c.head, c.tail));
            EXPECT_EQ(dst, c.expected.empty() ? src : c.expected) << c.length << " " << c.head << "/" << c.tail;
            std::wstring inPlace = src;
            TrimmLogMsg(inPlace, TrimmLogMsgParam(c.head, c.tail));
            EXPECT_EQ(inPlace, dst);
        }
        std::wstring trimmed;
        TrimmLogMsg(text, trimmed, TrimmLogMsgParam(10, 5));
        // 10 head units, 20 for the marker and 5 tail units.
        EXPECT_EQ(trimmed.size(), 35u);
    }

    TEST(TrimmLogMsg, QtTextKeepsSurrogatePairsWhole)
    {
        // The 11th unit (index 10) is the low half of a pair.
        QString text = QString::fromStdWString(Digits(9));
        text += QString::fromUcs4(U"\U0001F600");          // units 9 and 10
        text += QString::fromStdWString(Digits(89));       // 100 units in all
        ASSERT_EQ(text.size(), 100);
        QString dst;
        TrimmLogMsg(text, dst, TrimmLogMsgParam(10, 5));
        // A head of 10 would end between the two halves of the pair, so it grows to 11 units, and
        // the count becomes 100 - 11 - 5 = 84.
        EXPECT_EQ(dst, text.left(11) + "\n<-Cut 84 symbols->\n" + text.right(5));

        const std::wstring wide = text.toStdWString();   // 99 code points
        std::wstring wdst;
        TrimmLogMsg(wide, wdst, TrimmLogMsgParam(10, 5));
        // With 32-bit wchar_t the pair is one element, so the head stays at 10: 99 - 10 - 5 = 84,
        // and the tail starts at 94.
        EXPECT_EQ(wdst, wide.substr(0, 10) + L"\n<-Cut 84 symbols->\n" + wide.substr(94));

        // The same 20 units with 4/4 as in the wide table, here for the in-place Qt form.
        QString same = QString::fromStdWString(Digits(20));
        TrimmLogMsg(same, TrimmLogMsgParam(4, 4));
        EXPECT_EQ(same, QString::fromStdWString(Digits(20)));
    }

    // A new level starts as llDisabled; 1 is llRestricted and 2 is llNoLim. The value 3 has no
    // name and is refused through the return value.
    TEST(HLLogLevel, NamesAndValues)
    {
        AppUtils::HLLogLevel level;
        EXPECT_EQ(level.ToString(), "llDisabled");
        EXPECT_TRUE(level.FromString("llRestricted", false));
        EXPECT_EQ(level.CastToInt(), 1);
        EXPECT_TRUE(level.FromInt(2, false));
        EXPECT_EQ(level.ToString(), "llNoLim");
        EXPECT_FALSE(level.FromInt(3, false));
    }
}
