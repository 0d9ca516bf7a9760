// The important-information record inside the records of its scope, and
// the thread snapshot's text.

#include "ProgramScenario.h"

#include "AppUtils/AppBuildInfo.h"
#include "AppUtils/AppDiagnostics.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildChecks;

    // Turns a plain number into a thread id, so that the expected text can name the id. No such
    // thread has to exist.
    Platform::Thread::ThreadID Id(std::uintptr_t n)
    {
        return reinterpret_cast<Platform::Thread::ThreadID>(n);
    }
}

TEST(LogImportantInfo, OneImportantRecordOnTheRoot)
{
    // Shared by both runs, but each works under its own name in it, so the debug.mode file of one
    // cannot affect the other.
    const TestSupport::DeathTestFolder folder;
    for (const bool debug : {false, true})
    {
        // The start and the changes to the logger act on the whole process, so each run gets a
        // process of its own.
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            const TestAppUtils::ProgramScenario program(folder.File(debug ? "debug" : "plain"));
            // The file is empty, since it is its presence that counts. It is in place before
            // Start, so that any step of the start-up can find it.
            if (debug) Utils::StringToFile(program.File("debug.mode"), "");
            program.Start();

            auto formatter = boost::make_shared<LogTest::CaptureFormatter>();
            ZevLogV2::Instance().SetLogLevels("R = 0x000000FF");
            ZevLogV2::Instance().ChangeDirections([&formatter](ZevLogV2::LogDirections& dirs)
            {
                dirs.Clear();
                dirs.Add(LogTest::MakeDirection("capture", formatter, boost::make_shared<LogTest::CaptureDevice>()));
            });
            // Drops the records of the start-up and of the change of directions, so the next call
            // accounts for all that follow.
            formatter->records.clear();

            AppUtils::LogImportantInfo();

            std::vector<std::string> tags;
            std::vector<std::string> scope;
            std::wstring important;
            for (const ZevLogV2::LogRecord& record : formatter->records)
            {
                // Nodes below the root have longer paths. Their records would break the exact list
                // of tags.
                if (record.m_path != "R") continue;
                tags.push_back(record.m_tagName);
                if (record.m_tagName == "Important") important = record.m_text;
                if (record.m_tagName == "LogTrace") scope.emplace_back(record.m_text.begin(), record.m_text.end());
            }
            // The scope writes one record on entry and one on exit, and the important record must
            // lie between them.
            checks.ExpectEq(tags, (std::vector<std::string>{"LogTrace", "Important", "LogTrace"}), "records");
            // The scope's records name its location as trace points do.
            checks.ExpectEq(scope.size(), std::size_t(2), "scope records");
            // The check above does not stop the run, so the size is tested again before the two
            // elements are read.
            if (scope.size() == 2)
            {
                checks.ExpectContains(scope[0], "scope> @\"", "entry");
                checks.ExpectContains(scope[0], "AppDiagnostics.cpp:", "location file");
                checks.ExpectContains(scope[0], "LogImportantInfo", "location function");
                checks.Expect(scope[0].back() == '"', "location quoted");
                // "scope> " is 7 characters long, so substr(7) leaves the quoted location, which
                // the exit record must repeat after "scope< ".
                checks.ExpectEq(scope[1], "scope< " + scope[0].substr(7), "exit at the same location");
            }
            const std::string text(important.begin(), important.end());
            const std::string build = AppUtils::AppBuildInfo().GetFullBuildInfo(false);
            // Values that differ between machines or runs, such as the PID, are checked by their
            // label only. The build, the user and the UTC offset are checked with their values.
            for (const std::string& part : {std::string("OS: "), "\nBuild Original: " + build + "\n",
                                            std::string("    main[1]: "), std::string("ZEVUser@UNIX\n"),
                                            std::string("UTC offset +00:00\n"), std::string("PID: "),
                                            std::string("Qt version: ")})
            {
                checks.ExpectContains(text, part, "important information");
            }
            // Compares two truth values, so the line must be there in the debug run and must be
            // absent in the plain one.
            checks.ExpectEq(text.find("debug mode is enabled!\n") != std::string::npos, debug, "debug line");
        });
    }
}

TEST(ThreadsSnapshot, TextOfTheList)
{
    // A snapshot made without a list takes the process's own threads. With none listed, a fixed
    // text replaces the counts.
    EXPECT_EQ(AppUtils::ThreadsSnapshot().Info(false).toStdString(), "no thread info") << "Linux lists none";

    // A thread with a name counts as a user thread and one without as a system thread. Here 7 and
    // 1234567 make the two, and 12, 13 and 14 the three.
    const AppUtils::ThreadsSnapshot snapshot({{Id(7), "main"}, {Id(12), ""}, {Id(1234567), "worker"},
                                              {Id(13), ""}, {Id(14), ""}});
    EXPECT_EQ(snapshot.Info(true).toStdString(), "Threads: user 2, system 3");
    // System threads share one line, and each user thread gets its own. The id 7 is padded on the
    // left to six characters, while the seven digits of 1234567 are printed in full.
    EXPECT_EQ(snapshot.Info(false).toStdString(),
              "Threads: user 2, system 3\n system: 12, 13, 14\n     7: main\n1234567: worker");
}
