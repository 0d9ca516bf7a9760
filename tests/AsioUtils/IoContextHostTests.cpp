// The AsioIo thread: started by the first reference, kept by any, stopped and
// joined with the last, started afresh by a later one; synchronous calls run
// on it after the work queued before them; handlers still queued at the end
// are destroyed without running; blocking calls made on it are fatal.

#include "AsioUtils/IoContextHost.h"

#include "Platform/PlatformThread.h"
#include "Utils/Mutexed.h"
#include "Support/DeathTest.h"
#include "Support/Journal.h"
#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

namespace
{
    std::string IoThreadName(AsioUtils::IoContextRef& ref)
    {
        return AsioUtils::ExecSync(ref, [] { return Platform::Thread::GetCurrentThreadName(); });
    }

    // How many times this was called on the current AsioIo thread (a new
    // thread may reuse an old one's id, never its thread-local values).
    int CallsOnThisThread(AsioUtils::IoContextRef& ref)
    {
        return AsioUtils::ExecSync(ref, [] {
            static thread_local int calls = 0;
            return ++calls;
        });
    }

    TEST(IoContextHost, ThreadLivesFromTheFirstReferenceToTheLast)
    {
        {
            std::optional<AsioUtils::IoContextRef> first(AsioUtils::GetIoContextRef());
            EXPECT_THAT(IoThreadName(*first), testing::StartsWith("AsioIo/"));
            EXPECT_EQ(CallsOnThisThread(*first), 1);
            std::optional<AsioUtils::IoContextRef> second(AsioUtils::GetIoContextRef());
            first.reset();
            // One reference left: the same thread serves.
            EXPECT_EQ(CallsOnThisThread(*second), 2);
        }
        AsioUtils::IoContextRef later = AsioUtils::GetIoContextRef();
        EXPECT_EQ(CallsOnThisThread(later), 1);
    }

    TEST(IoContextHost, ExecSyncRunsAfterEarlierWorkAndReturnsItsValue)
    {
        AsioUtils::IoContextRef ref = AsioUtils::GetIoContextRef();
        TestSupport::Journal journal;
        boost::asio::post(ref.Context(), [&] { journal.Add("posted"); });
        const int value = AsioUtils::ExecSync(ref, [&] {
            journal.Add("sync");
            return 42;
        });
        EXPECT_EQ(value, 42);
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("posted", "sync"));
    }

    TEST(IoContextHost, DeleteSyncDeletesOnTheIoThreadAndWaits)
    {
        struct Probe
        {
            explicit Probe(TestSupport::Journal& j) : journal(j) {}
            ~Probe() { journal.Add(Platform::Thread::GetCurrentThreadName().substr(0, 7)); }
            TestSupport::Journal& journal;
        };
        AsioUtils::IoContextRef ref = AsioUtils::GetIoContextRef();
        TestSupport::Journal journal;
        AsioUtils::DeleteSync(ref, new Probe(journal)).reset();
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("AsioIo/"));
        // A null pointer: posted and waited for, nothing deleted.
        boost::asio::post(ref.Context(), [&] { journal.Add("before"); });
        AsioUtils::DeleteSync<Probe>(ref, nullptr).reset();
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("AsioIo/", "before"));
    }

    TEST(IoContextHost, HandlersQueuedAtTheLastReleaseAreDestroyedUnrun)
    {
        struct Tracked
        {
            explicit Tracked(TestSupport::Journal& j) : journal(&j) {}
            Tracked(Tracked&& other) noexcept : journal(std::exchange(other.journal, nullptr)) {}
            ~Tracked()
            {
                if (journal) journal->Add("destroyed");
            }
            TestSupport::Journal* journal;
        };
        TestSupport::Journal journal;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::optional<AsioUtils::IoContextRef> ref(AsioUtils::GetIoContextRef());
        boost::asio::io_context& context = ref->Context();
        boost::asio::post(context, [&, released] {
            journal.Add("running");
            released.wait();
        });
        boost::asio::post(context, [&, t = Tracked(journal)] { journal.Add("ran"); });
        ASSERT_TRUE(journal.WaitForSize(1));
        // The last release stops the context while the first handler runs,
        // then waits for the thread.
        std::thread releaser([&] { ref.reset(); });
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return context.stopped(); }));
        release.set_value();
        releaser.join();
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("running", "destroyed"));
    }

    TEST(IoContextHostDeath, BlockingCallsOnTheIoThreadAreFatal)
    {
        TestSupport::ExpectDeath(
            [] {
                AsioUtils::IoContextRef ref = AsioUtils::GetIoContextRef();
                AsioUtils::ExecSync(ref, [&] { return AsioUtils::ExecSync(ref, [] { return 1; }); });
            },
            SIGTERM, testing::HasSubstr("!ref.RunningInIoThread()"));
    }

    // A reference held by an object that ends with the process after the
    // process's host would have ended (made before it, filled after): the
    // process exits cleanly, the last release stopping the thread.
    TEST(IoContextHost, AReferenceReleasedAtProcessExitEndsCleanly)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks&) {
            // The process-wide mutex exists from the start, as in the application.
            Utils::GlobalMutextLock();
            Utils::GlobalMutextUnlock();
            static std::optional<AsioUtils::IoContextRef> kept;
            kept.emplace(AsioUtils::GetIoContextRef());
            std::exit(0);
        });
    }
}
