// The directions a root starts with ("tmp-file", then "mem-store"), the
// removal of the temporary file, and the process's own root: made on first
// use, with the root node "R" and the early debug log's redirect into
// "UtilsDebugLog", writing its temporary file until the process has ended.
// The temporary folder is process-wide (TMPDIR), and so is the process's
// root: those scenarios run in processes of their own.

#include "LogCapture.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/DebugLogFile.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevLogV2/Output/DevNull.h"
#include "ZevLogV2/Output/FormatterCollector.h"
#include "ZevLogV2/Output/LogFormatters.h"

#include <QTextCodec>

#include <boost/filesystem/operations.hpp>
#include <boost/pointer_cast.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <utility>

namespace
{
    namespace fs = boost::filesystem;
    using namespace ZevLogV2;
    using TestSupport::ChildChecks;
    using testing::AllOf;
    using testing::ElementsAre;

    const std::string c_configBom = "\xEF\xBB\xBF";

    // The collector of the first direction that has one.
    boost::shared_ptr<FormatterCollector> FindCollector(const LogDirections& dirs)
    {
        for (const LogDirections::Direction& dir : dirs)
        {
            if (auto c = boost::dynamic_pointer_cast<FormatterCollector>(dir.formatter)) return c;
        }
        return nullptr;
    }

    std::string Narrow(const std::wstring& text)
    {
        return std::string(text.begin(), text.end());
    }

    // The regular expression of a temporary log file's name in folder.
    std::string TmpFilePattern(const std::string& folder)
    {
        return std::regex_replace(folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
               R"(/log_\d{6}_\d{6}_pid)" + std::to_string(::getpid()) + R"((\(\d+\))?\.log)";
    }

    // Runs body in a process of its own whose temporary folder is a fresh
    // folder of the test, with a dot in its name as many have ("user.1000").
    void RunWithTmpDir(const std::function<void(const std::string& tmpDir, ChildChecks&)>& body)
    {
        const TestSupport::DeathTestFolder folder;
        const std::string tmpDir = folder.File("user.tmp");
        fs::create_directory(tmpDir);
        TestSupport::RunInOwnProcess([&](ChildChecks& checks) {
            setenv("TMPDIR", tmpDir.c_str(), 1);
            body(tmpDir, checks);
            checks.Finish();
        });
    }

    TEST(ZevLogDefaultConfig, TemporaryFileInTheTempFolderThenTheMemoryStore)
    {
        RunWithTmpDir([](const std::string& tmpDir, ChildChecks& checks) {
            LogRoot root;
            Log app(root.RootNode(), "App");
            app.Add(*g_info, "early {}", 1);
            app.Add(*g_warning, L"two\nlines \x0416");

            std::wstring info;
            std::string fileText;
            std::string storeText = c_configBom + "time|thread|path|tag|data\n";
            root.ChangeDirections([&](LogDirections& dirs) {
                info = dirs.Info();
                const std::string file = LogTest::FirstLogFile(dirs);
                checks.Expect(std::regex_match(file, std::regex(TmpFilePattern(tmpDir))), "file in TMPDIR: " + file);
                fileText = Utils::StringWithContentsOfFile(file);
                // The file holds the records the store keeps, as CSV lines.
                const auto csv = CreateCsvFormatter();
                for (const LogRecord& rec : FindCollector(dirs)->Store())
                {
                    storeText += Utils::WstringToUtf8(csv->Format(rec)) + "\n";
                }
            });

            const std::wsmatch parts = [&info] {
                std::wsmatch m;
                std::regex_match(info, m, std::wregex(L"(.*)\n(.*)"));
                return m;
            }();
            checks.ExpectEq(parts.size(), std::size_t(3), "two directions");
            if (parts.size() != 3) return;
            const std::string first = Narrow(parts[1]);
            checks.ExpectContains(first, "id 'tmp-file'; formatter CsvFormatter; device LogFileOutput '" + tmpDir + "/log_",
                                  "first direction");
            checks.ExpectEq(Narrow(parts[2]),
                            std::string("id 'mem-store'; formatter FormatterCollector 'stored 5 record(s)'; device DevNull"),
                            "second direction");
            checks.ExpectEq(fileText, storeText, "temporary file");
            checks.ExpectContains(fileText, "| [R.App] | [Warning] |two\n||||lines \xD0\x96\n", "CSV");
        });
    }

    TEST(ZevLogDefaultConfig, TempFolderThatTakesNoFileLeavesTheMemoryStoreAlone)
    {
        RunWithTmpDir([](const std::string& tmpDir, ChildChecks& checks) {
            const std::string file = tmpDir + "/file";
            Utils::StringToFile(file, "x");

            static std::vector<std::string> notices;
            LogFileOutputBase::SetFailureNotice(
                [](const std::string& title, const std::string& text) { notices.push_back(title + " " + text); });

            // A folder that cannot exist (the system gives no temporary
            // folder then), and a file in place of the folder: either way no
            // file can be made, and the user is told once.
            const std::vector<std::pair<std::string, std::size_t>> cases{{file + "/tmp", 1}, {file, 1}};
            for (const auto& [tmp, expectedNotices] : cases)
            {
                notices.clear();
                setenv("TMPDIR", tmp.c_str(), 1);
                LogRoot root;
                Log(root.RootNode(), "App").Add(*g_info, "kept");
                checks.ExpectEq(Narrow(root.DirectionsInfo()),
                                std::string("id 'mem-store'; formatter FormatterCollector 'stored 5 record(s)'; "
                                            "device DevNull"),
                                tmp + ": memory store alone");
                checks.ExpectEq(notices, std::vector<std::string>(expectedNotices, "Logging will be stopped. Cannot write to log."),
                                tmp + ": the user is told");
            }
        });
    }

    TEST(ZevLogDefaultConfig, MemStoreKeepsEarlyRecordsForALaterDirectionInOrder)
    {
        LogRoot root;
        DeleteDefaultTmpFile(root);
        Log app(root.RootNode(), "App");
        for (int i = 0; i < 3; ++i) app.Add(*g_info, "early {}", i);

        // What the logging set-up does: take the kept records out inside its
        // change, replace the default directions and write them anew.
        const auto formatter = boost::make_shared<LogTest::CaptureFormatter>();
        const auto device = boost::make_shared<LogTest::CaptureDevice>();
        root.ChangeDirections([&](LogDirections& dirs) {
            const auto collector = FindCollector(dirs);
            ASSERT_NE(collector, nullptr);
            std::deque<LogRecord>& store = collector->Store();
            while (!store.empty())
            {
                device->Write(formatter->Format(store.front()));
                store.pop_front();
            }
            dirs.Clear();
            dirs.Add({"later", formatter, device});
        });
        app.Add(*g_info, "late");

        std::vector<std::string> lines;
        for (const std::wstring& l : device->lines) lines.push_back(Narrow(l.substr(0, l.find(L'\n'))));
        EXPECT_THAT(lines, ElementsAre("R|LogInfo|Log directins switch", testing::StartsWith("R|LogInfo|ctor("),
                                       "R|LogInfo|Log directins switch", testing::StartsWith("R.App|LogInfo|ctor("), "R.App|Info|early 0",
                                       "R.App|Info|early 1", "R.App|Info|early 2", "R|LogInfo|Log directins switch",
                                       "R.App|Info|late"));
    }

    TEST(ZevLogDefaultConfig, DeleteDefaultTmpFileRemovesOnlyAFileDirection)
    {
        RunWithTmpDir([](const std::string& tmpDir, ChildChecks& checks) {
            std::string tmpFile;
            Instance().ChangeDirections([&tmpFile](LogDirections& dirs) { tmpFile = LogTest::FirstLogFile(dirs); });
            checks.Expect(std::regex_match(tmpFile, std::regex(TmpFilePattern(tmpDir))), "temporary file " + tmpFile);
            checks.Expect(fs::exists(tmpFile), "temporary file exists");

            const std::wstring memStoreOnly = L"id 'mem-store'; formatter FormatterCollector";
            DeleteDefaultTmpFile();
            checks.Expect(!fs::exists(tmpFile), "file deleted");
            checks.ExpectEq(Narrow(Instance().DirectionsInfo()).substr(0, memStoreOnly.size()), Narrow(memStoreOnly),
                            "memory store left");
            checks.ExpectEq(Instance().DirectionsInfo().find(L'\n'), std::wstring::npos, "one direction");

            // Nothing to remove: nothing changes.
            DeleteDefaultTmpFile();
            checks.ExpectEq(Instance().DirectionsInfo().find(L"tmp-file"), std::wstring::npos, "second call");

            // A "tmp-file" that writes no file is kept, with a warning each time.
            Instance().ChangeDirections([](LogDirections& dirs) {
                dirs.Add({"tmp-file", CreateCsvFormatter(), boost::make_shared<DevNull>()});
            });
            DeleteDefaultTmpFile();
            DeleteDefaultTmpFile();
            std::vector<std::string> warnings;
            Instance().ChangeDirections([&warnings](LogDirections& dirs) {
                for (const LogRecord& rec : FindCollector(dirs)->Store())
                {
                    if (rec.m_tagName == "Warning") warnings.push_back(rec.m_path + "|" + Narrow(rec.m_text));
                }
            });
            checks.ExpectEq(warnings.size(), std::size_t(2), "a warning per call");
            for (const std::string& w : warnings)
            {
                checks.Expect(std::regex_match(w, std::regex(R"(R\|@".*DefaultLogConfig\.cpp:\d+ in .*DeleteDefaultTmpFile.*" cast error)")),
                              "warning: " + w);
            }
            checks.ExpectContains(Narrow(Instance().DirectionsInfo()), "id 'tmp-file'; formatter CsvFormatter; device DevNull",
                                  "direction kept");
        });
    }

    // The warning is written inside the change, to the directions as they
    // were: before the change's own record.
    TEST(ZevLogDefaultConfig, DeleteDefaultTmpFileWarnsBeforeTheSwitchRecord)
    {
        LogTest::CapturedRoot cap;
        cap.root.ChangeDirections([](LogDirections& dirs) {
            dirs.Add({"tmp-file", CreateCsvFormatter(), boost::make_shared<DevNull>()});
        });
        cap.Reset();
        DeleteDefaultTmpFile(cap.root);
        EXPECT_THAT(cap.Lines(), ElementsAre(AllOf(testing::StartsWith("R|Warning|@\""), testing::EndsWith("\" cast error")),
                                             testing::StartsWith("R|LogInfo|Log directins switch\n")));
    }

    TEST(ZevLogInstance, TheProcessRootTakesTheEarlyDebugLog)
    {
        RunWithTmpDir([](const std::string&, ChildChecks& checks) {
            Log& r = RootNode();
            checks.ExpectEq(&r, &Instance().RootNode(), "one root");
            checks.ExpectEq(r.FullName(), std::string("R"), "root node");

            Utils::DebugLogFile::Write(std::wstring(L"early {} line"), true);
            Utils::DebugLogFile::Write(std::string("narrow"), false);

            std::vector<std::string> seen;
            Instance().ChangeDirections([&](LogDirections& dirs) {
                for (const LogRecord& rec : FindCollector(dirs)->Store())
                {
                    if (rec.m_path == "R.UtilsDebugLog") seen.push_back(rec.m_tagName + "|" + Narrow(rec.m_text));
                }
            });
            checks.ExpectEq(seen.size(), std::size_t(3), "UtilsDebugLog records");
            if (seen.size() == 3)
            {
                checks.ExpectContains(seen[0], "LogInfo|ctor(", "node made");
                checks.ExpectEq(seen[1], std::string("Info|early {} line"), "wide line unchanged");
                checks.ExpectEq(seen[2], std::string("Info|narrow"), "narrow line");
            }
            checks.Expect(!boost::filesystem::exists(Utils::DebugLogFile::FilePath()), "no early log file");
        });
    }

    // Written by an exit handler registered before Qt made its text codecs,
    // so it runs after they are gone.
    void WriteAtExit()
    {
        RootNode().Add(*g_info, "written at exit");
    }

    TEST(ZevLogInstance, RecordsWrittenWhileTheProcessEndsReachTheTemporaryFile)
    {
        const TestSupport::DeathTestFolder folder;
        EXPECT_EXIT(
            {
                setenv("TMPDIR", folder.Path().c_str(), 1);  // a dot in its name, too
                std::atexit(WriteAtExit);
                QTextCodec::codecForName("UTF-8");
                RootNode().Add(*g_info, "before exit");
                // Static destruction also drops the early debug log's redirect,
                // whose node says "dtor".
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");

        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(folder.Path())) files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u);
        const std::string text = Utils::StringWithContentsOfFile(files[0].string());
        EXPECT_THAT(text, testing::ContainsRegex("\\| \\[R\\] \\| \\[Info\\] \\|before exit\n(.*\n)*"
                                                 ".*\\| \\[R\\] \\| \\[Info\\] \\|written at exit\n"));
        EXPECT_THAT(text, testing::HasSubstr("| [R.UtilsDebugLog] | [LogInfo] |dtor\n"));
    }
}
