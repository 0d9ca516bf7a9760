// The CSV and quick lines byte for byte, the null formatter, the memory
// store and the two simple devices.

#include "LogCapture.h"
#include "ZevLogV2/Output/DevNull.h"
#include "ZevLogV2/Output/FormatterCollector.h"
#include "ZevLogV2/Output/LogCoutOutput.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/Output/NullFormatter.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    using namespace ZevLogV2;
    using testing::ElementsAre;

    // A record of thread 4711 "main" on R.App at Info, 2 January 09:05:03.007123.
    LogRecord MakeRecord(const std::wstring& text)
    {
        // The fixed values let the tests compare whole output lines byte for byte, without masking
        // a clock or a real thread.
        LogRecord r;
        r.m_level = 7;
        r.m_tagName = "Info";
        r.m_path = "R.App";
        r.m_text = text;
        // 7123 microseconds are 7 ms and 123 µs, so a formatter that prints milliseconds has to
        // give .007 and drop the rest.
        r.m_time = boost::posix_time::ptime(boost::gregorian::date(2024, 1, 2),
                                            boost::posix_time::time_duration(9, 5, 3) +
                                                boost::posix_time::microseconds(7123));
        // The ID is made from a plain integer so that its printed form, 4711, is known in advance.
        r.m_threadId = reinterpret_cast<Platform::Thread::ThreadID>(std::uintptr_t(4711));
        r.m_threadName = "main";
        return r;
    }

    TEST(ZevLogCsvFormatter, LineAndHeader)
    {
        const auto csv = CreateCsvFormatter();
        EXPECT_EQ(csv->Header(), L"time|thread|path|tag|data");
        EXPECT_EQ(csv->Footer(), L"");
        // The date is month first and has no year: 2 January 2024 comes out as 01/02.
        EXPECT_EQ(csv->Format(MakeRecord(L"Hello")), L"09:05:03.007 01/02|main [4711]| [R.App] | [Info] |Hello");

        LogRecord unnamed = MakeRecord(L"x");
        // Without a name the brackets go too: the column is the bare 4711, not an empty name
        // followed by [4711].
        unnamed.m_threadName.clear();
        EXPECT_EQ(csv->Format(unnamed), L"09:05:03.007 01/02|4711| [R.App] | [Info] |x");

        LogRecord late = MakeRecord(L"x");
        // The last microsecond of the year shows that the fraction is cut, not rounded. Rounding
        // .999999 up would carry through to 00:00:00.000 on 01/01.
        late.m_time = boost::posix_time::ptime(boost::gregorian::date(2024, 12, 31),
                                               boost::posix_time::time_duration(23, 59, 59) +
                                                   boost::posix_time::microseconds(999999));
        EXPECT_EQ(csv->Format(late), L"23:59:59.999 12/31|main [4711]| [R.App] | [Info] |x");
    }

    TEST(ZevLogCsvFormatter, DataColumnTable)
    {
        // A run of CR and LF characters, whatever its mix, becomes one newline and four bars,
        // which mark the next line as a continuation: the four characters in the first row give a
        // single "\n||||". A break at the very start or end gets the bars as well. A bar, quote or
        // bracket inside the text is not escaped.
        const std::vector<std::pair<std::wstring, std::wstring>> cases = {
            {L"a\r\n\r\nb", L"a\n||||b"},
            {L"a\nb\rc", L"a\n||||b\n||||c"},
            {L"ends\n", L"ends\n||||"},
            {L"\nstarts", L"\n||||starts"},
            {L"a|b \"q\" [x]", L"a|b \"q\" [x]"},
            {L"", L""},
            {L"wide \u00e9\u4e2d", L"wide \u00e9\u4e2d"},
        };
        const auto csv = CreateCsvFormatter();
        const std::wstring prefix = L"09:05:03.007 01/02|main [4711]| [R.App] | [Info] |";
        for (const auto& [text, data] : cases)
        {
            EXPECT_EQ(csv->Format(MakeRecord(text)), prefix + data);
        }
    }

    TEST(ZevLogCsvFormatter, NarrowTextsAreDecodedWithTheLocale)
    {
        LogRecord r = MakeRecord(L"x");
        // The bytes C3 A9 have to become the one wide character U+00E9; widening byte by byte
        // would give two. The result therefore depends on the process running under a UTF-8
        // locale.
        r.m_path = "R.\xc3\xa9";       // UTF-8 under C.UTF-8
        r.m_threadName = "th\xc3\xa9";
        EXPECT_EQ(CreateCsvFormatter()->Format(r), L"09:05:03.007 01/02|th\u00e9 [4711]| [R.\u00e9] | [Info] |x");
    }

    TEST(ZevLogQuickFormatter, Line)
    {
        const auto quick = CreateQuickFormatter();
        EXPECT_EQ(quick->Header(), L"");
        // Unlike the CSV line, this one leaves out the thread and keeps a newline in the text as
        // it is. Path and tag are padded with blanks on the right, the tag to eight characters.
        EXPECT_EQ(quick->Format(MakeRecord(L"Hello\nthere")),
                  L"09:05:03.007 01/02 [R.App             ] [Info    ] Hello\nthere");
        LogRecord r = MakeRecord(L"x");
        // The column widths are minimums: a longer path or tag is written whole and pushes the
        // rest of the line to the right.
        r.m_path = "R.ABCDEFGHIJKLMNOPQRSTUVW";   // 25 characters: whole
        r.m_tagName = "Warning";
        EXPECT_EQ(quick->Format(r), L"09:05:03.007 01/02 [R.ABCDEFGHIJKLMNOPQRSTUVW] [Warning ] x");
        r.m_tagName = "LogTraceOnce";
        EXPECT_EQ(quick->Format(r), L"09:05:03.007 01/02 [R.ABCDEFGHIJKLMNOPQRSTUVW] [LogTraceOnce] x");
    }

    TEST(ZevLogFormatters, DescribedByTheirClassNames)
    {
        // Info() joins the id, the formatter and the device. The collector adds its record count
        // in quotes, which is 0 here because nothing has been logged through it.
        const std::vector<std::pair<LogDirections::Direction, std::wstring>> cases = {
            {{"a", CreateCsvFormatter(), boost::make_shared<DevNull>()}, L"id 'a'; formatter CsvFormatter; device DevNull"},
            {{"b", CreateQuickFormatter(), boost::make_shared<LogCoutOutput>()},
             L"id 'b'; formatter QuickFormatter; device LogCoutOutput"},
            {{"c", boost::make_shared<NullFormatter>(), boost::make_shared<DevNull>()},
             L"id 'c'; formatter NullFormatter; device DevNull"},
            {{"mem-store", boost::make_shared<FormatterCollector>(), boost::make_shared<DevNull>()},
             L"id 'mem-store'; formatter FormatterCollector 'stored 0 record(s)'; device DevNull"},
        };
        for (const auto& [dir, info] : cases) EXPECT_EQ(dir.Info(), info);
    }

    TEST(ZevLogFormatters, CollectorKeepsCopiesInOrderAndItsDeviceGetsEmptyTexts)
    {
        LogTest::CapturedRoot cap;
        const auto collector = boost::make_shared<FormatterCollector>();
        const auto nullDevice = boost::make_shared<LogTest::CaptureDevice>();
        cap.root.ChangeDirections([&](LogDirections& dirs) {
            dirs.Clear();
            // Both directions share one device, so each record reaches it twice, once through each
            // formatter.
            dirs.Add({"mem-store", collector, nullDevice});
            dirs.Add({"null", boost::make_shared<NullFormatter>(), nullDevice});
        });
        // Start from zero, so that the counts below cover just the node and its three records.
        collector->Store().clear();
        nullDevice->lines.clear();
        Log node(cap.root.RootNode(), "N");
        for (int i = 0; i < 3; ++i) node.Add(*g_info, "record {}", i);
        EXPECT_EQ(collector->Info(), L"stored 4 record(s)");   // with the node's ctor record
        ASSERT_EQ(collector->Store().size(), 4u);
        // Index 0 holds the record of the node's construction, so "record 0" is found at index 1
        // and "record 2" at index 3.
        EXPECT_EQ(collector->Store()[1].m_text, L"record 0");
        EXPECT_EQ(collector->Store()[3].m_text, L"record 2");
        EXPECT_EQ(collector->Store()[3].m_path, "R.N");
        EXPECT_EQ(collector->Store()[3].m_tagName, "Info");
        // Four records through two directions make eight writes. Both formatters hand the device
        // an empty text, but the write itself still takes place.
        EXPECT_EQ(nullDevice->lines, std::vector<std::wstring>(8, L""));
    }

    TEST(ZevLogCoutOutput, WritesUtf8LinesToTheStandardOutput)
    {
        LogCoutOutput out;
        testing::internal::CaptureStdout();
        // Flushed so that this text comes out ahead of whatever the device writes next.
        std::wcout << L"before " << std::flush;
        out.Write(L"one \u00e9");
        out.Write(L"");
        const std::string captured = testing::internal::GetCapturedStdout();
        // The device ends each text with a newline, so the empty text gives a line of its own, and
        // U+00E9 is written as the two bytes C3 A9.
        EXPECT_EQ(captured, "before one \xc3\xa9\n\n");
    }
}
