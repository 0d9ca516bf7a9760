// The resources router: the look-up of a file in the first location that
// holds it, the filter, the records it keeps until a node is attached, and
// its single initialisation. The router exists once per process, so each
// scenario runs in a process of its own.

#include "AppUtils/ResourcesRouter.h"

#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "Utils/TempFolder.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using AppUtils::ResourcesRouter;
    using TestSupport::ChildChecks;

    // A record the router wrote (not the node's own constructor record).
    bool IsRouterRecord(const ZevLogV2::LogRecord& record)
    {
        // Attaching a node writes a record of its own under the same path with the tag LogInfo,
        // which would upset the counts below.
        return record.m_path == "R.ResRouter" && record.m_tagName != "LogInfo";
    }

    Utils::Path P(const fs::path& path)
    {
        return Utils::Path(path);
    }
}

TEST(ResourcesRouter, FindsFilesInLocationOrder)
{
    // Made before the child process starts, so the files are on disk when the router looks for
    // them.
    const TestUtils::TempFolder dir;
    dir.MakeFile("first/only.txt");
    dir.MakeFile("second/only.txt");
    dir.MakeFile("second/brand.ini");
    TestSupport::RunInOwnProcess([&](ChildChecks& checks)
    {
        ResourcesRouter::Initialize({P(":/brand"), P(dir / "first"), P(dir / "second")});
        // A second call with the same list is allowed, and it adds no record to those kept.
        ResourcesRouter::Initialize({P(":/brand"), P(dir / "first"), P(dir / "second")});
        const ResourcesRouter& router = ResourcesRouter::Instance();
        // The two kinds are bits that can be joined, and the joined value shows up as "search
        // filter 3" in the records.
        const ResourcesRouter::PathFilter both = ResourcesRouter::Resource | ResourcesRouter::FileSystem;

        // Both folders hold this file, so the result shows that the earlier location wins.
        checks.ExpectEq(router.GetPath("only.txt", both).GetPath(), dir / "first/only.txt", "first location");
        checks.ExpectEq(router.GetPath("brand.ini", both).GetPath(), dir / "second/brand.ini", "later location");
        checks.ExpectEq(router.GetPath("missing.ini", both).GetPath(), fs::path(), "not found");
        checks.ExpectEq(router.GetPath("only.txt", ResourcesRouter::Resource).GetPath(), fs::path(),
                        "file-system locations filtered out");
        // An absolute path comes back unchanged though no such file exists, but the filter still
        // applies to it: with resources only, the next look-up gives an empty path.
        checks.ExpectEq(router.GetPath(dir / "absent.txt", both).GetPath(), dir / "absent.txt",
                        "an absolute path is not tested");
        checks.ExpectEq(router.GetPath(dir / "absent.txt", ResourcesRouter::Resource).GetPath(), fs::path(),
                        "an absolute path filtered out");
        checks.ExpectEq(router.GetPath(":/nothing", both).GetPath(), fs::path(":/nothing"), "a resource path");

        // The records kept so far reach a node once it is attached.
        auto formatter = boost::make_shared<LogTest::CaptureFormatter>();
        ZevLogV2::Instance().ChangeDirections([&formatter](ZevLogV2::LogDirections& dirs)
        {
            // The other directions are dropped, so the capture is the only receiver left.
            dirs.Clear();
            dirs.Add(LogTest::MakeDirection("capture", formatter, boost::make_shared<LogTest::CaptureDevice>()));
        });
        // Forgets what the change of directions itself may have written, so the records below come
        // from SetLog.
        formatter->records.clear();
        // The router takes ownership of the node and writes the records it has kept to it, oldest
        // first.
        ResourcesRouter::Instance().SetLog(std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "ResRouter"));
        std::vector<std::string> texts;
        for (const auto& record : formatter->records)
        {
            if (IsRouterRecord(record)) texts.push_back(record.m_tagName + "|" +
                                                                std::string(record.m_text.begin(), record.m_text.end()));
        }
        // One record for the list of paths and one for each of the seven look-ups.
        checks.ExpectEq(texts.size(), std::size_t(8), "kept records");
        // A failed check does not end the child process, so the size is tested again before the
        // elements are read.
        if (texts.size() == 8)
        {
            checks.ExpectEq(texts[0], "Access|ResourcesRouter paths: \n   :/brand\n   " + (dir / "first").string() +
                                          "\n   " + (dir / "second").string() + "\n", "first record");
            checks.ExpectEq(texts[1], "Access|GetPath \"only.txt\" -> \"" + (dir / "first/only.txt").string() +
                                          "\", search filter 3", "found");
            // Index 0 is the list of paths, so index 3 is the third look-up.
            checks.ExpectEq(texts[3], std::string("Warning|GetPath \"missing.ini\" NOT FOUND, search filter 3"),
                            "not found");
        }
    });
}

TEST(ResourcesRouter, KeepsAtMostABoundedNumberOfRecords)
{
    TestSupport::RunInOwnProcess([](ChildChecks& checks)
    {
        ResourcesRouter::Initialize({P(":/")});
        // Each look-up leaves one record, about a thousand in all. This number must stay above
        // c_maxPendingRecords, or the bound would not be reached.
        for (int i = 0; i < 1000; ++i) ResourcesRouter::Instance().GetPath("x", ResourcesRouter::Resource);

        auto formatter = boost::make_shared<LogTest::CaptureFormatter>();
        ZevLogV2::Instance().ChangeDirections([&formatter](ZevLogV2::LogDirections& dirs)
        {
            dirs.Clear();
            dirs.Add(LogTest::MakeDirection("capture", formatter, boost::make_shared<LogTest::CaptureDevice>()));
        });
        formatter->records.clear();
        ResourcesRouter::Instance().SetLog(std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "ResRouter"));
        std::size_t written = 0;
        for (const auto& record : formatter->records) written += IsRouterRecord(record) ? 1 : 0;
        // Exactly the bound, not just at most that many: the router fills its store before it
        // begins to drop records.
        checks.ExpectEq(written, ResourcesRouter::c_maxPendingRecords, "records kept");
    });
}

// Each case ends its process with SIGTERM after printing the failed condition, and the texts are
// parts of that output.
TEST(ResourcesRouter, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"instance before initialisation", [] { ResourcesRouter::Instance(); }, SIGTERM,
         TestSupport::ContainsInOrder({"g_resourceRouterPtr"})},
        {"another list", [] {
             ResourcesRouter::Initialize({P(":/a"), P(":/b")});
             // The same two paths in the other order count as a different list, because the order
             // decides which location wins.
             ResourcesRouter::Initialize({P(":/b"), P(":/a")});
         }, SIGTERM,
         TestSupport::ContainsInOrder({"0 && \"Second initialization of ResourcesRouter with different path set\""})},
    });
}
