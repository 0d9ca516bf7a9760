// The directions a root starts with, and the process's own root: made on
// first use with "mem-store", the root node "R" and the early debug log's
// redirect into "UtilsDebugLog". The process-wide root exists once per
// process, so those scenarios run in processes of their own.

#include "LogCapture.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/DebugLogFile.h"
#include "ZevLogV2/Output/FormatterCollector.h"

#include <boost/filesystem/operations.hpp>
#include <boost/pointer_cast.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    using namespace ZevLogV2;
    using testing::ElementsAre;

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

    TEST(ZevLogDefaultConfig, MemStoreKeepsEarlyRecordsForALaterDirectionInOrder)
    {
        LogRoot root;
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
                                       testing::StartsWith("R.App|LogInfo|ctor("), "R.App|Info|early 0",
                                       "R.App|Info|early 1", "R.App|Info|early 2", "R|LogInfo|Log directins switch",
                                       "R.App|Info|late"));
    }

    TEST(ZevLogDefaultConfig, RootStartsWithTheMemoryStoreLast)
    {
        LogRoot root;
        const std::wstring info = root.DirectionsInfo();
        const std::wstring last = info.substr(info.rfind(L'\n') + 1);
        EXPECT_EQ(last, L"id 'mem-store'; formatter FormatterCollector 'stored 2 record(s)'; device DevNull");
    }

    TEST(ZevLogInstance, TheProcessRootTakesTheEarlyDebugLog)
    {
        TestSupport::DeathTestFolder folder;
        const std::string tmp = folder.Path();
        TestSupport::RunInOwnProcess([&tmp](TestSupport::ChildChecks& checks) {
            setenv("TMPDIR", tmp.c_str(), 1);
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
            checks.Finish();
        });
    }
}
