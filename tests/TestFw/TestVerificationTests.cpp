// The watchdog: a test that runs too long (fatal, or a flag when silent), a
// test that leaves a named thread behind or stops one it did not start, a
// thread that ends lazily within the window, the window across a wrap of
// the tick, a test started twice, and the watchdog's own time-out check.

#include "SelfTestFixture.h"
#include "TestFwFixture.h"

#include "Platform/PlatformTime.h"
#include "TestFw/SingleTest.h"
#include "TestFw/TestVerification.h"
#include "Utils/ThreadNames.h"
#include "Utils/ThreadRunFn.h"
#include "Utils/TutAssert.h"
#include "iCore/MsgThread.h"

#include "Support/DeathTest.h"
#include "Support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

namespace
{
    using namespace TestFwTests;
    using testing::ElementsAre;
    using testing::HasSubstr;


    std::size_t NamedThreads()
    {
        return Utils::ThreadNames::Instance().GetThreadsCount();
    }

    // Installs a tick source for the life of the object.
    class TickSource
    {
    public:
        explicit TickSource(Platform::TickSource source) : m_old(Platform::SetTickSource(source)) {}
        ~TickSource() { Platform::SetTickSource(m_old); }
        TickSource(const TickSource&) = delete;
        TickSource& operator=(const TickSource&) = delete;

    private:
        Platform::TickSource m_old;
    };

    std::unique_ptr<iCore::MsgThread> StartNamedThread(const std::string& name)
    {
        return std::make_unique<iCore::MsgThread>(name, Platform::Thread::NormalPriority, true);
    }

    TEST(TestVerification, TestLongerThanTheLimitIsFatalWhileItStillRuns)
    {
        TestSupport::ExpectDeath(
            [] {
                WatchedLauncher w(50);
                (new ScriptedGroup(w.launcher, "W"))->Add("hangs", [] { TestSupport::WaitToBeEnded(); });
                w.launcher.Run(Args({"W"}));
            },
            SIGTERM, HasSubstr("0 && \"Test timeout!\""));
    }

    TEST(TestVerification, SilentTimeOutRaisesTheFlagAndTheRunGoesOn)
    {
        Utils::AtomicBool timedOut(false);
        WatchedLauncher w(true, &timedOut, 50);
        auto* group = new ScriptedGroup(w.launcher, "W");
        group->Add("slow", [&] { TUT_ASSERT(TestSupport::WaitUntil([&] { return timedOut.Get(); })); });
        group->Add("next", [] {});
        w.launcher.Run(Args({"W"}));
        EXPECT_TRUE(timedOut.Get());
        EXPECT_THAT(w.output.m_events, ElementsAre("run+", "group+ W", "test+ slow", "test- slow ok", "test+ next",
                                                 "test- next ok", "group- W", "run-"));
    }

    TEST(TestVerification, NamedThreadLeftBehindEndsTheRunNamingTheTest)
    {
        TestSupport::ExpectDeath(
            [] {
                WatchedLauncher w(0);
                static std::unique_ptr<iCore::MsgThread> leftover;
                (new ScriptedGroup(w.launcher, "W"))->Add("leaves", [] { leftover = StartNamedThread("Leftover"); });
                w.launcher.Run(Args({"W"}));
            },
            SIGTERM,
            TestSupport::ContainsInOrder({"TestFw raised exception in group 'W' in test 'leaves'\n"
                                          "Invalid number of threads: before = ",
                                          ", after = ", "Leftover"}));
    }

    // A tick that moves 100 ms per reading from just below the wrap: the
    // one-second window ends after some ten polls, across the wrap.
    std::atomic<Platform::dword> g_tick{0};

    Platform::dword SteppingTick()
    {
        return g_tick.fetch_add(100);
    }

    TEST(TestVerification, StoppedThreadItDidNotStartFailsTheCheckAcrossATickWrap)
    {
        // Keeps the shared timer thread running after the other one stops.
        auto keeper = StartNamedThread("Keeper");
        auto thread = StartNamedThread("StoppedInTest");
        // The shared timer thread names itself once it runs, which may be
        // after the threads that started it: count once it has.
        ASSERT_TRUE(TestSupport::WaitUntil(
            [] { return Utils::ThreadNames::Instance().Info(false).find("iCore::TimerThread") != std::string::npos; }));
        const std::size_t before = NamedThreads();
        TestFw::TestVerification watchdog(0);
        TestFw::SingleTestDummi test;
        watchdog.TestStarted(test);
        thread.reset();

        g_tick = 0xFFFFFF00u;
        TickSource ticks(&SteppingTick);
        try
        {
            watchdog.TestCompleted(test, TestFw::TestResult(&test));
            ADD_FAILURE() << "no verification failure";
        }
        catch (const TestFw::TestLauncher::VerificationException& e)
        {
            const std::wstring expected = L"Invalid number of threads: before = " + std::to_wstring(before) +
                                          L", after = " + std::to_wstring(before - 1) + L"\n";
            EXPECT_EQ(e.Msg().substr(0, expected.size()), expected);
        }
        // The window ended, across the wrap and not before a full second
        // of ticks (other threads may read the tick too).
        EXPECT_GE(g_tick.load() - 0xFFFFFF00u, 1000u);
    }

    // A tick thirty times slower than the steady clock: the one-second window
    // lasts 30 s, whatever the wall clock does.
    Platform::dword SlowTick()
    {
        using namespace std::chrono;
        return static_cast<Platform::dword>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() / 30);
    }

    TEST(TestVerification, ThreadEndingLazilyWithinTheWindowPasses)
    {
        TickSource ticks(&SlowTick);
        std::atomic<bool> mayEnd{false};
        std::unique_ptr<Utils::IVirtualDestroy> owner;
        WatchedLauncher w(0);
        (new ScriptedGroup(w.launcher, "W"))->Add("ends lazily", [&] {
            owner = Utils::CreateThreadRunFn([&] { (void)TestSupport::WaitUntil([&] { return mayEnd.load(); }); },
                                             "Lazy");
            // The thread ends by itself after the test has returned.
            mayEnd = true;
        });
        w.launcher.Run(Args({"W"}));
        EXPECT_THAT(w.output.m_events, ElementsAre("run+", "group+ W", "test+ ends lazily", "test- ends lazily ok",
                                                 "group- W", "run-"));
        owner.reset();
    }

    // The watchdog's own time-out check, around a watchdog without a limit:
    // no time-out comes, and the failed check names the flag.
    TEST(TestVerification, SelfTestsTimeOutCheckFailsWithoutATimeOut)
    {
        ExpectCheckFails([] { TestFw::TestVerification::RunTimeoutTest(0, 0); }, "wasTimeout");
    }

    TEST(TestVerification, TestStartedAgainBeforeItsCheckIsFatal)
    {
        TestSupport::ExpectDeath(
            [] {
                TestFw::TestVerification watchdog(0);
                TestFw::SingleTestDummi test;
                watchdog.TestStarted(test);
                watchdog.TestStarted(test);
            },
            SIGTERM, HasSubstr("m_normalExit"));
    }
}
