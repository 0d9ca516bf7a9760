// The thread tracker: its "startup" record, the begin and end texts of the
// notices on the node "Threads", the ids it keeps (at most 512), and the
// texts put off while another thread holds the log root.

#include "AppUtils/ThreadTracker.h"

#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "ZevLogV2/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using testing::ElementsAre;

    std::string IdText(Platform::Thread::ThreadID id)
    {
        return Platform::Thread::ThreadIdToStr(id);
    }

    // The form is node path, tag and text, as the captured root gives its lines: Line("end id 5")
    // is "R.Threads|Info|end id 5".
    std::string Line(const std::string& text)
    {
        return "R.Threads|Info|" + text;
    }

    // The lines of the tracker's own records (the node's set-up records at
    // "LogInfo" left out).
    std::vector<std::string> InfoLines(const std::vector<std::string>& lines)
    {
        std::vector<std::string> res;
        for (const std::string& l : lines)
        {
            // The bars on both sides make this match the whole tag, so "LogInfo" does not pass as
            // "Info".
            if (l.find("|Info|") != std::string::npos) res.push_back(l);
        }
        return res;
    }

    // Both notices are sent from a second thread, so the id in the list and in the texts must be
    // that of the calling thread, not of the one that made the tracker.
    TEST(ThreadTracker, LogsStartupThenEachNoticeOnTheThreadConcerned)
    {
        LogTest::CapturedRoot capture;
        AppUtils::ThreadTracker tracker(capture.root.RootNode());
        EXPECT_THAT(InfoLines(capture.Lines()), ElementsAre(Line("startup: no thread info")));

        // The worker thread writes both variables and the test reads them after join(), so they
        // need no lock.
        Platform::Thread::ThreadID worker = nullptr;
        std::vector<Platform::Thread::ThreadID> heldWhileRunning;
        std::thread([&] {
            worker = Platform::GetCurrentThreadID();
            tracker.OnNotice({true});
            // The list is taken between begin and end, the one moment when the worker's id is in
            // it.
            heldWhileRunning = tracker.Threads();
            tracker.OnNotice({false});
        }).join();

        EXPECT_THAT(heldWhileRunning, ElementsAre(worker));
        EXPECT_TRUE(tracker.Threads().empty());
        EXPECT_EQ(tracker.NoticeCount(), 2);
        EXPECT_THAT(InfoLines(capture.Lines()), ElementsAre(Line("startup: no thread info"), Line("begin id " + IdText(worker)),
                                                 Line("end id " + IdText(worker))));
    }

    TEST(ThreadTracker, KeepsAtMost512IdsAndAnEndRemovesEveryOccurrence)
    {
        LogTest::CapturedRoot capture;
        AppUtils::ThreadTracker tracker(capture.root.RootNode());
        // All 600 notices come from this one thread, so the list holds the same id many times:
        // repeats are not merged, and it fills up to its capacity.
        for (int i = 0; i < 600; ++i) tracker.OnNotice({true});
        EXPECT_EQ(tracker.Threads().size(), AppUtils::ThreadTracker::c_capacity);
        // 600 begin records and the startup record make 601, so the 88 notices beyond the capacity
        // of 512 are logged too.
        EXPECT_EQ(InfoLines(capture.Lines()).size(), 601u) << "every notice is logged, recorded or not";

        // A single end notice empties a list of 512 equal ids. If it removed just one of them, 511
        // would be left.
        tracker.OnNotice({false});
        EXPECT_TRUE(tracker.Threads().empty());
    }

    TEST(ThreadTracker, NoticeWhileAnotherThreadHoldsTheLogIsPutOffNotWaitedFor)
    {
        LogTest::CapturedRoot capture;
        AppUtils::ThreadTracker tracker(capture.root.RootNode());
        // Drops the startup record, so the later checks see the notices alone.
        capture.Reset();

        // Another thread sits inside the log root's lock.
        std::promise<void> locked;
        // Two promises set the order: "locked" tells the test that the mutex is held, and
        // "release" tells the holder to let it go. The mutex is locked and unlocked on the same
        // thread, as a mutex requires.
        std::promise<void> release;
        std::thread holder([&] {
            capture.root.LogMutex().lock();
            locked.set_value();
            // The wait has a limit, so the holder unlocks in the end even if the release never
            // comes.
            release.get_future().wait_for(TestSupport::kWaitLimit);
            capture.root.LogMutex().unlock();
        });
        ASSERT_EQ(locked.get_future().wait_for(TestSupport::kWaitLimit), std::future_status::ready);

        // Both calls must return while the mutex is held elsewhere. Their texts are kept for
        // later, not written.
        tracker.OnNotice({true});
        tracker.OnNotice({true});
        EXPECT_TRUE(InfoLines(capture.Lines()).empty()) << "nothing is written while the root is busy";
        release.set_value();
        // After the join the mutex is certainly free, so the next notice can write at once.
        holder.join();

        const std::string me = IdText(Platform::GetCurrentThreadID());
        // The first notice that finds the root free writes the put-off texts first, in their order
        // and marked "[blocked] ", and then its own.
        tracker.OnNotice({false});
        EXPECT_THAT(InfoLines(capture.Lines()), ElementsAre(Line("[blocked] begin id " + me), Line("[blocked] begin id " + me),
                                                 Line("end id " + me)));
        // Notices are counted when they arrive: the two put-off ones and the last make three.
        EXPECT_EQ(tracker.NoticeCount(), 3);
    }

    TEST(ThreadTracker, ProcessTrackerHearsTheThreadTrackingNotices)
    {
        // Instance() is one tracker for the whole process and the directions of the process root
        // are changed, so the scenario runs in a process of its own.
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            auto device = boost::make_shared<LogTest::CaptureDevice>();
            ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
                // The existing directions are removed, leaving the capture as the only one.
                dirs.Clear();
                dirs.Add(LogTest::MakeDirection("capture", boost::make_shared<LogTest::CaptureFormatter>(), device));
            });
            device->lines.clear();

            // The first call makes the tracker, and its startup record is expected in the capture.
            // It therefore comes after the lines are cleared and before the module object exists.
            AppUtils::ThreadTracker& tracker = AppUtils::ThreadTracker::Instance();
            checks.Expect(&tracker == &AppUtils::ThreadTracker::Instance(), "one tracker");

            // A module loaded and unloaded on a thread of its own, after the
            // tracker subscribed.
            Platform::Thread::ThreadID loader = nullptr;
            std::thread([&] {
                loader = Platform::GetCurrentThreadID();
                // The constructor sends the begin notice and the destructor, at the end of the
                // lambda, the end notice, both on the loader thread.
                Utils::details::ThreadTrackingModuleNotices module;
            }).join();

            std::vector<std::string> lines;
            // The lines are narrowed char by char, which is enough as the expected texts are
            // ASCII.
            for (const std::wstring& l : device->lines) lines.emplace_back(l.begin(), l.end());
            const std::vector<std::string> expected = {Line("startup: no thread info"),
                                                       Line("begin id " + IdText(loader)),
                                                       Line("end id " + IdText(loader))};
            checks.Expect(InfoLines(lines) == expected, "startup, then the begin and end of the loading thread");
            checks.ExpectEq(tracker.NoticeCount(), 2, "notices");
            checks.Finish();
        });
    }
}
