#pragma once
// TestFw::TestVerification: the watchdog, an output that guards each test.
// A watching thread of its own fails the process when a test runs longer
// than the time limit (silent watchdogs only raise a flag), and after the
// test it checks that exactly as many threads are registered in
// Utils::ThreadNames as before the test (unregistered threads do not count);
// a difference still there one second after the test throws
// TestLauncher::VerificationException, which ends the launcher's run.
//
// Added to a launcher after the result output, so that the result of the
// test is recorded before the watchdog's failure leaves the run. One test
// at a time; TestStarted and TestCompleted run on the test's thread.
//
// Concurrency: TestStarted makes a completion event and starts the watcher,
// a thread of its own per test, which waits for that event within the
// limit; TestCompleted signals it and joins the watcher before counting
// threads, so the watcher is in neither count. The started event makes
// TestStarted return only once the watcher runs and is registered. (The
// watcher is a Platform::Thread and the hand-overs are the system's events,
// so that a thread sanitizer sees every one of them.)

#include "TestFw/TestFwInterfaces.h"
#include "Utils/AtomicTypes.h"
#include "Utils/ThreadSyncEvent.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>

namespace TestFw
{
    class TestVerification : public ITestFwOutputStream
    {
    public:
        static constexpr unsigned int DefaultTimeout() { return 60000; }

        // timeoutMs 0: no time limit (the thread check still runs).
        explicit TestVerification(unsigned int timeoutMs);
        TestVerification(bool silent, Utils::AtomicBool* timeoutFlag, unsigned int timeoutMs);
        ~TestVerification() override;

        void RunStarted(TestLauncher&) override {}
        void RunCompleted(TestLauncher&) override {}
        void GroupStarted(ITestGroup&) override {}
        void GroupCompleted(ITestGroup&) override {}
        void TestStarted(ISingleTest& test) override;
        void TestCompleted(ISingleTest& test, const TestResult& result) override;

        // The watchdog's own checks: a test that leaves a named thread
        // behind is caught, and a silent time-out raises its flag.
        static void SelfTests();
        static void ThreadCountTest();
        static void TimeoutTest();
        // TimeoutTest's check around a test of testMs under a silent
        // watchdog of timeoutMs (TimeoutTest: 1200 under 1000).
        static void RunTimeoutTest(unsigned int timeoutMs, unsigned int testMs);

    private:
        class Watcher;

        // The watcher's body.
        void Watch();
        void FinalCheck();
        void AssertTimeout();

        bool m_silent;
        Utils::AtomicBool* m_timeoutFlag;
        unsigned int m_timeoutMs;
        unsigned int m_threadsBefore = 0;
        // Made ready when the test completes; the watcher waits for it.
        boost::shared_ptr<Utils::ThreadSyncEvent> m_completed;
        // Also cleared by the watcher on a time-out.
        std::atomic<bool> m_normalExit{true};
        boost::shared_ptr<Utils::ThreadSyncEvent> m_started;
        std::unique_ptr<Watcher> m_watcher;
    };
}
