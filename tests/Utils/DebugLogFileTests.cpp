// The early debug log: its file in the temporary folder (byte-order mark,
// time stamps, continuation of an earlier file), its redirect, and the time
// texts of its formatter. The log's state is process-wide, so every scenario
// runs in a death-test child with the temporary folder pointed at a folder
// of the test's own; the parent reads what the child left there.

#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Utils/DebugLogFile.h"
#include "Utils/PtimeFormatter.h"
#include "Utils/StringUtils.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/posix_time/posix_time_io.hpp>
#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
    using Utils::DebugLogFile;

    const std::string c_bom = "\xEF\xBB\xBF";

    // Whether text has the shape: each '9' of shape stands for one digit,
    // every other character for itself.
    bool HasShape(const std::string& text, const std::string& shape)
    {
        if (text.size() != shape.size()) return false;
        for (std::size_t i = 0; i < shape.size(); ++i)
        {
            const bool ok = (shape[i] == '9') ? (text[i] >= '0' && text[i] <= '9') : (text[i] == shape[i]);
            if (!ok) return false;
        }
        return true;
    }

    class DebugLogFileTest : public testing::Test
    {
    protected:
        // Runs scenario in a child whose temporary folder is the test's own.
        void InChild(const std::function<void()>& scenario)
        {
            const std::string folder = m_folder.Path();
            EXPECT_EXIT((setenv("TMPDIR", folder.c_str(), 1), scenario(), std::exit(0)),
                        testing::ExitedWithCode(0), "");
        }

        std::string LogText() const
        {
            return Utils::StringWithContentsOfFile(m_folder.File("debug_log_UtilsTests.txt"));
        }

        TestSupport::DeathTestFolder m_folder;
    };

    TEST_F(DebugLogFileTest, NewFileStartsWithAMarkAndStampsOnlyTimedLines)
    {
        InChild([] {
            DebugLogFile::Write(std::wstring(L"first"), false);
            DebugLogFile::Write(std::wstring(L"second \u00e9"), true);
        });
        const std::string text = LogText();
        ASSERT_EQ(text.substr(0, c_bom.size() + 6), c_bom + "first\n");
        EXPECT_TRUE(HasShape(text.substr(c_bom.size() + 6), "9999-99-99 99:99:99.999 99/99/9999: second \xC3\xA9\n"))
            << text;
    }

    TEST_F(DebugLogFileTest, ExistingFileIsContinuedWithoutASecondMark)
    {
        InChild([] { DebugLogFile::Write(std::wstring(L"run 1"), false); });
        InChild([] { DebugLogFile::Write(std::wstring(L"run 2"), false); });
        EXPECT_EQ(LogText(), c_bom + "run 1\nrun 2\n");
    }

    // The temporary folder is shared: a link planted under the log's name
    // must not carry the lines into the file it points to.
    TEST_F(DebugLogFileTest, PlantedLinkIsLeftAloneForTheNextName)
    {
        const std::string victim = m_folder.File("victim.txt");
        Utils::StringToFile(victim, "precious");
        // The death-test child runs this again and finds the link there.
        boost::system::error_code ec;
        boost::filesystem::create_symlink(victim, m_folder.File("debug_log_UtilsTests.txt"), ec);
        InChild([] { DebugLogFile::Write(std::wstring(L"line"), false); });
        EXPECT_EQ(Utils::StringWithContentsOfFile(victim), "precious");
        EXPECT_EQ(Utils::StringWithContentsOfFile(m_folder.File("debug_log_UtilsTests(1).txt")), c_bom + "line\n");
    }

    TEST_F(DebugLogFileTest, NarrowTextIsWidenedBytePerByte)
    {
        // The two bytes of UTF-8 "é" become the two characters U+00C3 U+00A9.
        InChild([] { DebugLogFile::Write(std::string("caf\xC3\xA9"), false); });
        EXPECT_EQ(LogText(), c_bom + "caf\xC3\x83\xC2\xA9\n");
    }

    TEST_F(DebugLogFileTest, RedirectSetFirstGetsEveryLineAndNoFileIsMade)
    {
        const std::string received = m_folder.File("received.txt");
        InChild([received] {
            auto lines = std::make_shared<std::wstring>();
            DebugLogFile::SetRedirect([lines](const std::wstring& text) { *lines += text + L"|"; });
            DebugLogFile::Write(std::wstring(L"one"), true);
            DebugLogFile::Write(std::string("two"), false);
            Utils::StringToFile(received, Utils::WstringToUtf8(*lines));
        });
        EXPECT_EQ(Utils::StringWithContentsOfFile(received), "one|two|");
        EXPECT_FALSE(boost::filesystem::exists(m_folder.File("debug_log_UtilsTests.txt")));
    }

    TEST_F(DebugLogFileTest, RedirectTakesOverFromTheFile)
    {
        InChild([] {
            DebugLogFile::Write(std::wstring(L"to the file"), false);
            DebugLogFile::SetRedirect([](const std::wstring&) {});
            DebugLogFile::Write(std::wstring(L"to the log tree"), false);
        });
        EXPECT_EQ(LogText(), c_bom + "to the file\n");
    }

    TEST_F(DebugLogFileTest, MissingOrUnwritableFolderLosesLinesSilently)
    {
        // The system reports no temporary folder for a missing one; the lines
        // must not land in the working directory instead. A plain file in
        // place of the folder cannot take the log, whoever runs the test.
        const std::string folder = m_folder.Path();
        const std::string notAFolder = m_folder.File("not-a-folder");
        Utils::StringToFile(notAFolder, "x");
        for (const std::string& temp : {m_folder.File("missing"), notAFolder})
        {
            SCOPED_TRACE(temp);
            EXPECT_EXIT((setenv("TMPDIR", temp.c_str(), 1), chdir(folder.c_str()),
                         DebugLogFile::Write(std::wstring(L"lost"), true),
                         DebugLogFile::Write(std::wstring(L"lost too"), false), std::exit(0)),
                        testing::ExitedWithCode(0), "");
        }
        EXPECT_FALSE(boost::filesystem::exists(m_folder.File("debug_log_UtilsTests.txt")));
        EXPECT_EQ(Utils::StringWithContentsOfFile(notAFolder), "x");
        EXPECT_FALSE(boost::filesystem::exists(m_folder.File("missing")));
    }

    TEST(DebugLogFileDeathTest, EmptyRedirectIsFatal)
    {
        TestSupport::ExpectDeath([] { DebugLogFile::SetRedirect(DebugLogFile::TLogFn()); }, SIGTERM,
                                 testing::HasSubstr(">>>\nfn\n<<<"));
    }

    TEST(PtimeFormatterTest, FormsCutTheMillisecondsAndRepeatTheDate)
    {
        const boost::posix_time::ptime time(boost::gregorian::date(2024, 3, 9),
                                            boost::posix_time::time_duration(13, 45, 7) +
                                                boost::posix_time::microseconds(42999));
        EXPECT_EQ(Utils::PtimeFormatter(true, 3).FormatTime(time), L"13:45:07.042 03/09");
        EXPECT_EQ(Utils::PtimeFormatter(false, 3).FormatTime(time), L"2024-03-09 13:45:07.042 03/09/2024");
        EXPECT_EQ(Utils::PtimeFormatter(false, 3).GetFracSec(time), L"042999");
    }

    // The texts the time facets write, for any time: the formatter's own
    // digits must match them, and the special values keep the facets' words.
    TEST(PtimeFormatterTest, WritesWhatTheTimeFacetsWrite)
    {
        const auto facetText = [](const boost::posix_time::ptime& time, const wchar_t* format) {
            std::wostringstream out;
            out.imbue(std::locale(std::wcout.getloc(),
                                  new boost::date_time::time_facet<boost::posix_time::ptime, wchar_t>(format)));
            out << time;
            return out.str();
        };
        using boost::gregorian::date;
        using boost::posix_time::ptime;
        using boost::posix_time::time_duration;
        const std::vector<ptime> times{
            ptime(date(2024, 3, 9), time_duration(13, 45, 7) + boost::posix_time::microseconds(42999)),
            ptime(date(1999, 12, 31), time_duration(23, 59, 59) + boost::posix_time::microseconds(999999)),
            ptime(date(2000, 1, 1), time_duration(0, 0, 0)),
            ptime(date(1400, 1, 1), time_duration(0, 0, 0) + boost::posix_time::microseconds(1)),
            ptime(date(9999, 12, 31), time_duration(9, 5, 3) + boost::posix_time::microseconds(100000)),
        };
        for (const ptime& time : times)
        {
            const std::wstring frac = facetText(time, L"%f");
            EXPECT_EQ(Utils::PtimeFormatter(false, 3).GetFracSec(time), frac);
            EXPECT_EQ(Utils::PtimeFormatter(true, 3).FormatTime(time),
                      facetText(time, L"%H:%M:%S") + L"." + frac.substr(0, 3) + L" " + facetText(time, L"%m/%d"));
            EXPECT_EQ(Utils::PtimeFormatter(false, 3).FormatTime(time), facetText(time, L"%Y-%m-%d %H:%M:%S") + L"." +
                                                                            frac.substr(0, 3) + L" " +
                                                                            facetText(time, L"%m/%d/%Y"));
        }
        for (const ptime& special : {ptime(boost::posix_time::not_a_date_time), ptime(boost::posix_time::pos_infin),
                                     ptime(boost::posix_time::neg_infin)})
        {
            const std::wstring frac = facetText(special, L"%f");
            std::wstring expected = facetText(special, L"%H:%M:%S");
            if (!frac.empty()) expected += L"." + frac.substr(0, 3);
            expected += L" " + facetText(special, L"%m/%d");
            EXPECT_EQ(Utils::PtimeFormatter(true, 3).FormatTime(special), expected);
        }
    }

    // The precision is kept only: whatever it is, the text carries the
    // milliseconds.
    TEST(PtimeFormatterTest, MillisecondsWhateverThePrecision)
    {
        const boost::posix_time::ptime time(boost::gregorian::date(2024, 3, 9),
                                            boost::posix_time::time_duration(13, 45, 7) +
                                                boost::posix_time::microseconds(42999));
        for (const int precision : {-1, 0, 1, 3, 6, 9})
        {
            EXPECT_EQ(Utils::PtimeFormatter(true, precision).FormatTime(time), L"13:45:07.042 03/09") << precision;
            EXPECT_EQ(Utils::PtimeFormatter(false, precision).FormatTime(time), L"2024-03-09 13:45:07.042 03/09/2024")
                << precision;
        }
    }
}
