// The crash reporter: the report file a fatal failure leaves (name, byte-order
// mark, sections in their fixed order, attachments, extra text), reports of
// failures in the same second, a report folder whose name is not UTF-8, and
// the reporter's own failures. The hook is installed once per process, so
// every failure runs in a death-test child that installs it into the test's
// own folder; the parent reads the report. The report clock is fixed, so that
// every report of a test falls into the same second.

#include "AppUtils/AppBuildInfo.h"
#include "CrashReporter/CrHook.h"
#include "CrashReporter/CrPlatform.h"
#include "CrashReporter/CrUtils.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using testing::ElementsAre;
    using testing::HasSubstr;

    const std::string c_bom = "\xEF\xBB\xBF";
    // The fixed time as year, month, day, then hour, minute, second, two digits each: 2024-01-05
    // 13:07:09 gives 240105-130709. This holds only in UTC, so the child sets its time zone first.
    const std::string c_reportName = "crash-240105-130709.crash";

    // 2024-01-05 13:07:09 UTC.
    std::time_t FixedTime()
    {
        // 1704412800 is midnight of that day; the other 47229 seconds are 13 hours, 7 minutes and
        // 9 seconds. c_reportName and the date-time section checked below both depend on this
        // value.
        return 1704460029;
    }

    struct Section
    {
        std::string key;
        std::string value;
    };

    // Splits a report into its sections; fails the test when the text
    // between the mark and the first header, or a header's surroundings, are
    // not as the format requires.
    std::vector<Section> ParseReport(const std::string& text)
    {
        std::vector<Section> sections;
        if (text.compare(0, c_bom.size(), c_bom) != 0)
        {
            ADD_FAILURE() << "no byte-order mark";
            return sections;
        }
        const std::string header = "[cr-section-";
        std::size_t at = c_bom.size();
        while (at < text.size())
        {
            if (text.compare(at, header.size(), header) != 0)
            {
                ADD_FAILURE() << "no section header at " << at << " in\n" << text;
                return sections;
            }
            const std::size_t keyEnd = text.find("]\n", at);
            // A section ends only where an empty line is followed by another header, so empty
            // lines inside a value stay part of it.
            std::size_t next = text.find("\n\n" + header, keyEnd);
            // The last section has no header after it, so its value runs up to the two line breaks
            // that must end the report.
            next = (next == std::string::npos) ? text.size() - 2 : next;
            // For "[cr-section-user]\nZEVUser@UNIX\n\n", counted from its first character, the
            // header takes 12, keyEnd is 16 and next is 30: the key is 4 characters from 12, the
            // value 12 characters from 18.
            sections.push_back(Section{text.substr(at + header.size(), keyEnd - at - header.size()),
                                       text.substr(keyEnd + 2, next - keyEnd - 2)});
            if (text.compare(next, 2, "\n\n") != 0) ADD_FAILURE() << "section not closed by an empty line";
            at = next + 2;
        }
        return sections;
    }

    std::vector<std::string> Keys(const std::vector<Section>& sections)
    {
        std::vector<std::string> keys;
        for (const Section& s : sections) keys.push_back(s.key);
        return keys;
    }

    std::string ValueOf(const std::vector<Section>& sections, const std::string& key)
    {
        for (const Section& s : sections)
        {
            if (s.key == key) return s.value;
        }
        return "<missing>";
    }

    class CrashReportTest : public testing::Test
    {
    protected:
        // Only a name: the fixture doesn't create the folder. The reporter makes it when it has
        // something to write, which StageZeroWritesNothing relies on.
        std::string Reports() const { return m_folder.File("reports"); }

        std::string ReportText(const std::string& name = c_reportName) const
        {
            return Utils::StringWithContentsOfFile(Reports() + "/" + name);
        }

        // FailInChildInto the test's report folder.
        void FailInChild(const std::function<void()>& prepare, const std::wstring& failure)
        {
            FailInChildInto(Reports(), prepare, failure);
        }

        // In a child: the fixed clock in UTC, the hook on the folder reports,
        // then prepare, then a fatal assert with the text failure.
        void FailInChildInto(const std::string& reports, const std::function<void()>& prepare,
                             const std::wstring& failure)
        {
            TestSupport::ExpectDeath(
                [=] {
                    // The order matters. Zone and clock come before the hook, so that no report is
                    // named after the real time; prepare comes after it, because attachments and
                    // extra text are refused while no hook is set. All of this changes only the
                    // child; the parent keeps its own clock and zone.
                    setenv("TZ", "UTC", 1);
                    tzset();
                    CrashReporter::CrUtils::SetClockSource(&FixedTime);
                    CrashReporter::HookParams params;
                    params.reportFolder = reports;
                    params.mode = CrashReporter::WinHookMode::Internal;
                    CrashReporter::InstallHook(params);
                    prepare();
                    ESS_HALT(failure);
                },
                SIGTERM, HasSubstr("Aborted! "));
        }

        TestSupport::DeathTestFolder m_folder;
    };

    TEST_F(CrashReportTest, ReportHoldsTheSectionsInTheirOrder)
    {
        FailInChild([] {}, L"the failure");
        const std::string text = ReportText();
        EXPECT_EQ(text.substr(0, 3), c_bom);
        const std::vector<Section> sections = ParseReport(text);
        EXPECT_THAT(Keys(sections), ElementsAre("date-time", "build-info", "version", "os-version", "thread",
                                                "text-brief", "text", "user"));
        // Built in the parent: child and parent run the same program, so the build data must
        // agree.
        const AppUtils::AppBuildInfo build;
        EXPECT_EQ(ValueOf(sections, "date-time"), "2024-01-05 13:07:09");
        EXPECT_EQ(ValueOf(sections, "build-info"), build.GetFullBuildInfo(true));
        EXPECT_EQ(ValueOf(sections, "version"), build.DevVersion());
        EXPECT_EQ(ValueOf(sections, "text-brief"), "the failure");
        EXPECT_THAT(ValueOf(sections, "text"), testing::AllOf(HasSubstr(">>>\nthe failure\n<<<"),
                                                              HasSubstr("* Stack trace *")));
        EXPECT_EQ(ValueOf(sections, "user"), "ZEVUser@UNIX");
        EXPECT_NE(ValueOf(sections, "thread"), "");
        EXPECT_EQ(fs::directory_iterator(Reports())->path().filename().string(), c_reportName);
    }

    TEST_F(CrashReportTest, AttachmentsAndExtraTextFollowInTheirPlaces)
    {
        // The extra text goes between text and user although it is set last here. The attachments
        // close the report in the order they were added, each under attach- and its given name.
        FailInChild(
            [] {
                CrashReporter::AttachFile("/var/log/zev/app.log", "log");
                CrashReporter::AttachFile("/tmp/caf\xC3\xA9.txt", "second");
                CrashReporter::SetExtraInfo(L"first line\nsecond line \u00fc");
            },
            L"with extras");
        const std::vector<Section> sections = ParseReport(ReportText());
        EXPECT_THAT(Keys(sections), ElementsAre("date-time", "build-info", "version", "os-version", "thread",
                                                "text-brief", "text", "extra-info", "user", "attach-log",
                                                "attach-second"));
        EXPECT_EQ(ValueOf(sections, "extra-info"), "first line\nsecond line \xC3\xBC");
        EXPECT_EQ(ValueOf(sections, "attach-log"), "/var/log/zev/app.log");
        EXPECT_EQ(ValueOf(sections, "attach-second"), "/tmp/caf\xC3\xA9.txt");
    }

    TEST_F(CrashReportTest, ChangesBeforeInstallationAreRefused)
    {
        const std::string reports = Reports();
        TestSupport::ExpectDeath(
            [=] {
                const bool refused = !CrashReporter::IsHookSet() && !CrashReporter::AttachFile("/early.log", "log") &&
                                     !CrashReporter::SetExtraInfo(L"early") && !CrashReporter::ResetCrashCount(3);
                CrashReporter::HookParams params;
                params.reportFolder = reports;
                CrashReporter::InstallHook(params);
                // The parent sees only how the child ends: exit code 3 is not the expected
                // SIGTERM, so a failed check in the child fails the test.
                if (!refused || !CrashReporter::IsHookSet()) std::exit(3);
                ESS_HALT(L"late");
            },
            SIGTERM, HasSubstr("Aborted! "));
        // This child runs on the real clock, so the report's name isn't known in advance; instead
        // the folder has to hold exactly one entry. ASSERT stops the test otherwise, because the
        // next line dereferences the first entry.
        ASSERT_EQ(std::distance(fs::directory_iterator(Reports()), fs::directory_iterator()), 1);
        const std::string text = Utils::StringWithContentsOfFile(fs::directory_iterator(Reports())->path().string());
        EXPECT_THAT(Keys(ParseReport(text)), testing::Not(testing::Contains(HasSubstr("attach-"))));
        EXPECT_THAT(text, testing::Not(HasSubstr("early")));
    }

    TEST_F(CrashReportTest, AFolderWhoseNameIsNotUtf8GetsTheWholeReport)
    {
        // A Latin-1 user's folder: its bytes read as UTF-8 name another file.
        const std::string reports = m_folder.File("rapports-\xE9t\xE9");
        // E9 is a whole letter in Latin-1, but in UTF-8 it opens a three-byte sequence that the
        // following t can't continue. The name therefore has to reach the file system as raw
        // bytes, without a conversion on the way.
        FailInChildInto(reports, [] {}, L"far from home");
        const std::string text = Utils::StringWithContentsOfFile(reports + "/" + c_reportName);
        const std::vector<Section> sections = ParseReport(text);
        EXPECT_THAT(Keys(sections), ElementsAre("date-time", "build-info", "version", "os-version", "thread",
                                                "text-brief", "text", "user"));
        EXPECT_EQ(ValueOf(sections, "text-brief"), "far from home");
    }

    TEST_F(CrashReportTest, FailuresInTheSameSecondKeepTheirOwnReports)
    {
        // Each call is a new process, so no counter in memory can carry over: the reporter has to
        // go by the files already in the folder. The first report takes the plain name, the next
        // ones get -1 and -2 before the extension, and none overwrites another.
        FailInChild([] {}, L"first failure");
        FailInChild([] {}, L"second failure");
        FailInChild([] {}, L"third failure");
        EXPECT_EQ(ValueOf(ParseReport(ReportText()), "text-brief"), "first failure");
        EXPECT_EQ(ValueOf(ParseReport(ReportText("crash-240105-130709-1.crash")), "text-brief"), "second failure");
        EXPECT_EQ(ValueOf(ParseReport(ReportText("crash-240105-130709-2.crash")), "text-brief"), "third failure");
    }

    TEST_F(CrashReportTest, ConcurrentAllocationsGetDistinctFiles)
    {
        // The names are allocated in the test process itself, so the replaced clock has to be put
        // back, and only after the threads are joined; later tests would otherwise run on the
        // fixed time.
        const CrashReporter::CrUtils::ClockSource previous = CrashReporter::CrUtils::SetClockSource(&FixedTime);
        std::vector<std::vector<fs::path>> names(8);
        std::vector<std::thread> threads;
        for (auto& own : names)
        {
            // Each thread appends only to its own vector, and names keeps its size while they run,
            // so no lock is needed and the references stay valid.
            threads.emplace_back([&own, this] {
                for (int i = 0; i < 8; ++i) own.push_back(CrashReporter::CrUtils::AllocateReportName(Reports()));
            });
        }
        for (std::thread& thread : threads) thread.join();
        CrashReporter::CrUtils::SetClockSource(previous);

        std::set<fs::path> distinct;
        for (const auto& own : names) distinct.insert(own.begin(), own.end());
        // 8 threads take 8 names each, all in the same second. The set drops equal paths, so 64
        // means that no name was given twice.
        EXPECT_EQ(distinct.size(), 64u);
        // Allocating a name also creates its file, so the folder has 64 entries although no report
        // was written.
        EXPECT_EQ(std::distance(fs::directory_iterator(Reports()), fs::directory_iterator()), 64);
    }

    TEST_F(CrashReportTest, StageZeroWritesNothing)
    {
        const std::string reports = Reports();
        EXPECT_EXIT(([=] {
                        CrashReporter::HookParams params;
                        params.reportFolder = reports;
                        CrashReporter::InstallHook(params);
                        Platform::ExitInformation info;
                        // The hook is installed and told of the exit, yet at stage 0 it leaves
                        // nothing behind, not even the folder. The normal exit with code 0 shows
                        // that the notification returned.
                        info.m_stage = 0;
                        info.m_text = L"stage zero";
                        Platform::NotifyExitHandles(info);
                        std::exit(0);
                    }()),
                    testing::ExitedWithCode(0), "");
        EXPECT_FALSE(fs::exists(reports));
    }

    TEST_F(CrashReportTest, ReporterFailuresHaltWithTheirReason)
    {
        // A plain file where the report folder's parent should be.
        const std::string blocker = m_folder.File("blocker");
        // A directory can't be made below a plain file, so blocker/reports fails once the reporter
        // needs it.
        Utils::StringToFile(blocker, "x");
        const std::string reports = Reports();
        const auto install = [](const std::string& folder) {
            CrashReporter::HookParams params;
            params.reportFolder = folder;
            CrashReporter::InstallHook(params);
        };
        // Files may not grow beyond `limit` bytes, as on a full disk (the
        // captured error stream stays below it), and the report holds
        // `extra` characters more.
        const auto shortWrite = [=](rlim_t limit, std::size_t extra) {
            return [=] {
                // By default SIGXFSZ ends a process that writes past the file size limit. Ignoring
                // the signal turns this into a failed write, which the reporter has to notice
                // itself.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit size = {limit, limit};
                setrlimit(RLIMIT_FSIZE, &size);
                install(reports);
                // Each x is one byte in the report, so the extra text alone passes the limit:
                // 262144 bytes against 65536, and 10240 against 8192.
                CrashReporter::SetExtraInfo(std::wstring(extra, L'x'));
                ESS_HALT(L"no room");
            };
        };
        // The expected path stops at crash- because these children run on the real clock.
        const auto cantWrite = TestSupport::ContainsInOrder(
            {"Aborted! ",
             "CrashReporter halt\nUnexpected exception in Callback(); Can't write file " + reports + "/crash-"});
        TestSupport::ExpectDeaths({
            {"folder cannot be made", [=] {
                 install(blocker + "/reports");
                 ESS_HALT(L"no folder");
             }, SIGTERM, TestSupport::ContainsInOrder({"Aborted! ", "CrashReporter halt\nAssertion\n"})},
            {"a short write", shortWrite(64 * 1024, 256 * 1024), SIGTERM, cantWrite},
            // The whole report fits a file's write buffer.
            {"a short write of a small report", shortWrite(8 * 1024, 10 * 1024), SIGTERM, cantWrite},
            {"installed twice", [=] {
                 install(reports);
                 install(reports);
             }, SIGTERM, HasSubstr(">>>\ng_pHook == 0\n<<<")},
        });
    }

    TEST(CrashReporterTest, VersionedPathEndsWithTheDevelopmentVersion)
    {
        EXPECT_EQ(CrashReporter::CrUtils::GetVersionedPath("/reports/app"),
                  fs::path("/reports/app") / AppUtils::AppBuildInfo().DevVersion());
    }

    TEST(CrashReporterTest, HookModesAreNamed)
    {
        CrashReporter::WinHookMode mode;
        EXPECT_EQ(mode.ToString(), "Off");
        EXPECT_THAT(ZevMeta::SmartEnumValues(mode), ElementsAre("Off", "Internal", "Procdump"));
        ASSERT_TRUE(mode.FromString("Procdump", false));
        // The number is the position in the list: Off 0, Internal 1, Procdump 2. That makes 3 the
        // first index out of range, and setting it halts instead of storing it.
        EXPECT_EQ(mode.CastToInt(), 2);
        TestSupport::ExpectDeath([] { CrashReporter::WinHookMode().SetValueIndex(3); }, SIGTERM,
                                 TestSupport::ContainsInOrder({"RawInfo().IsValidIndex(val)", "CrHook.h"}));
    }

    TEST(CrashReporterTest, PlatformServicesHaveTheirFixedResults)
    {
        // A caller learns from the result alone that a service did nothing: false, an explaining
        // text or an empty value, and no halt.
        EXPECT_FALSE(CrashReporter::InstallExtMonitor(CrashReporter::HookParams()));
        EXPECT_FALSE(CrashReporter::InstallSegfaultFilter());
        EXPECT_FALSE(CrashReporter::CreateCrashDump("/nonexistent/x.dmp", nullptr, true));
        EXPECT_EQ(CrashReporter::SendCrashReport(L"r", {}), L"Not supported");
        EXPECT_EQ(CrashReporter::WaitForProcessEnd(1), L"Not implemented!");
        EXPECT_EQ(CrashReporter::CurrOsCrashHandlingMode(), L"");
        EXPECT_TRUE(CrashReporter::GetStackTraceFromDump("/x.dmp", {}).frames.empty());
    }
}
