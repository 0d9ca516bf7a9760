// The file-system watcher: entries created and removed in the watched folder
// reach every subscriber in order, other changes do not, released
// subscriptions stop, and the watcher stops cleanly, also when its folder is
// gone or it was never able to watch.
//
// "Nothing arrives" is shown without waiting for silence: the kernel reports
// a folder's events in order, so after the change that must not be reported
// the test creates a marker entry and checks that the marker's update is the
// first one to arrive.

#include "Utils/FileSystemWatcher.h"

#include "Support/Journal.h"
#include "TempFolder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using Entries = std::vector<std::string>;

    std::string Describe(const Utils::FileSystemUpdate& update)
    {
        static const char* const types[] = {"FileCreated", "FileDeleted", "DirCreated", "DirDeleted"};
        return std::string(types[update.type]) + " " + update.name;
    }

    // The threads of the process. ThreadSanitizer's runtime starts a thread of
    // its own along with the first thread the process starts: one thread
    // started and ended before the first count keeps it out of the figures.
    std::size_t ThreadCount()
    {
        static const bool runtimeStarted = [] {
            std::thread([] {}).join();
            return true;
        }();
        (void)runtimeStarted;
        std::size_t count = 0;
        for (fs::directory_iterator i("/proc/self/task"), end; i != end; ++i) ++count;
        return count;
    }

    // Destroys the watcher on another thread and fails the test when that
    // does not end within the wait limit (the thread is then left behind).
    void ExpectStops(std::unique_ptr<Utils::FileSystemWatcher> watcher)
    {
        std::promise<void> stopped;
        std::future<void> done = stopped.get_future();
        std::thread destroyer([&watcher, &stopped] {
            watcher.reset();
            stopped.set_value();
        });
        if (done.wait_for(TestSupport::kWaitLimit) == std::future_status::ready)
        {
            destroyer.join();
        }
        else
        {
            ADD_FAILURE() << "the watcher did not stop";
            destroyer.detach();
            std::fflush(stdout);
            std::quick_exit(1);     // the stuck thread still uses the watcher
        }
    }

    // A watched folder with one subscriber that journals every update.
    struct WatchedFolder
    {
        TestUtils::TempFolder dir;
        TestSupport::Journal journal;
        std::unique_ptr<Utils::FileSystemWatcher> watcher;
        Utils::NotificationHandle handle;

        explicit WatchedFolder(const std::vector<std::string>& existingFolders = {})
        {
            for (const std::string& folder : existingFolders) dir.MakeFolder(folder);
            watcher = std::make_unique<Utils::FileSystemWatcher>(dir.Dir().string());
            handle = watcher->Subscribe([this](Utils::FileSystemUpdate u) { journal.Add(Describe(u)); });
        }

        ~WatchedFolder() { ExpectStops(std::move(watcher)); }

        Entries WaitFor(std::size_t count)
        {
            EXPECT_TRUE(journal.WaitForSize(count)) << testing::PrintToString(journal.Entries());
            return journal.Entries();
        }
    };

    TEST(FileSystemWatcher, ReportsEntriesCreatedAndRemoved)
    {
        WatchedFolder folder;
        const fs::path file = folder.dir.MakeFile("a.txt");
        fs::remove(file);
        fs::create_directory(folder.dir / "sub");
        fs::remove(folder.dir / "sub");
        folder.dir.MakeFile("name with blanks \xC3\xA9");

        EXPECT_EQ(folder.WaitFor(5), (Entries{"FileCreated a.txt", "FileDeleted a.txt", "DirCreated sub",
                                              "DirDeleted sub", "FileCreated name with blanks \xC3\xA9"}));
    }

    TEST(FileSystemWatcher, RenamesWritesAndSubfolderEntriesGiveNothing)
    {
        TestUtils::TempFolder outside;
        const fs::path incoming = outside.MakeFile("incoming");
        WatchedFolder folder({"sub"});
        const fs::path file = folder.dir / "x";
        {
            const fs::path created = folder.dir.MakeFile("x");
            EXPECT_EQ(folder.WaitFor(1), Entries{"FileCreated x"});
        }

        fs::rename(file, folder.dir / "y");
        folder.dir.MakeFile("y", "rewritten");
        folder.dir.MakeFile("sub/inner.txt");
        fs::remove(folder.dir / "sub" / "inner.txt");
        fs::rename(incoming, folder.dir / "moved-in");
        folder.dir.MakeFile("marker");

        EXPECT_EQ(folder.WaitFor(2), (Entries{"FileCreated x", "FileCreated marker"}));
    }

    TEST(FileSystemWatcher, SubscribersInOrderUntilReleased)
    {
        WatchedFolder folder;
        Utils::NotificationHandle second =
            folder.watcher->Subscribe([&](Utils::FileSystemUpdate u) { folder.journal.Add("2: " + Describe(u)); });

        folder.dir.MakeFile("f1");
        EXPECT_EQ(folder.WaitFor(2), (Entries{"FileCreated f1", "2: FileCreated f1"}));

        folder.handle.reset();
        folder.dir.MakeFile("f2");
        EXPECT_EQ(folder.WaitFor(3), (Entries{"FileCreated f1", "2: FileCreated f1", "2: FileCreated f2"}));

        second.reset();
        const Utils::NotificationHandle third =
            folder.watcher->Subscribe([&](Utils::FileSystemUpdate u) { folder.journal.Add("3: " + Describe(u)); });
        folder.dir.MakeFile("f3");
        EXPECT_EQ(folder.WaitFor(4).back(), "3: FileCreated f3");
    }

    // The kernel ends the watch without a name; nothing is reported and the
    // watcher still stops.
    TEST(FileSystemWatcher, WatchedFolderRemovedStillStops)
    {
        TestUtils::TempFolder parent;
        const fs::path watched = parent.MakeFolder("watched");
        TestSupport::Journal journal;
        const std::size_t threadsBefore = ThreadCount();
        auto watcher = std::make_unique<Utils::FileSystemWatcher>(watched.string());
        EXPECT_EQ(ThreadCount(), threadsBefore + 1);
        const Utils::NotificationHandle handle =
            watcher->Subscribe([&](Utils::FileSystemUpdate u) { journal.Add(Describe(u)); });

        fs::create_directory(watched / "last");
        fs::remove_all(watched);
        ASSERT_TRUE(journal.WaitForSize(2));

        ExpectStops(std::move(watcher));
        EXPECT_EQ(ThreadCount(), threadsBefore);
        EXPECT_EQ(journal.Entries(), (Entries{"DirCreated last", "DirDeleted last"}));
    }

    TEST(FileSystemWatcher, MissingFolderGivesAnInertWatcher)
    {
        TestUtils::TempFolder parent;
        const std::size_t threadsBefore = ThreadCount();
        auto watcher = std::make_unique<Utils::FileSystemWatcher>((parent / "missing").string());
        EXPECT_EQ(ThreadCount(), threadsBefore);

        int updates = 0;
        const Utils::NotificationHandle handle = watcher->Subscribe([&](Utils::FileSystemUpdate) { ++updates; });
        parent.MakeFile("missing/late.txt");
        ExpectStops(std::move(watcher));
        EXPECT_EQ(updates, 0);
    }

    // Destroyed while the kernel still queues a burst of events.
    TEST(FileSystemWatcher, StopsDuringABurst)
    {
        TestUtils::TempFolder dir;
        std::atomic<int> updates{0};
        auto watcher = std::make_unique<Utils::FileSystemWatcher>(dir.Dir().string());
        const Utils::NotificationHandle handle = watcher->Subscribe([&](Utils::FileSystemUpdate) { ++updates; });
        for (int i = 0; i < 500; ++i) dir.MakeFile("f" + std::to_string(i));
        ExpectStops(std::move(watcher));
        EXPECT_LE(updates.load(), 500);
    }
}
