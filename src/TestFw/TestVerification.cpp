/*
 * Brackets one test between two counts of the named threads. TestStarted takes the first count and
 * starts a watcher that blocks on m_completed; TestCompleted releases and joins it, then
 * FinalCheck takes the second count. m_normalExit links the calls: it is false from the start of a
 * test until its checks have passed, so starting a second test before that is fatal. The self
 * tests drive the same two calls by hand.
 */
#include "TestFw/TestVerification.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"
#include "TestFw/SingleTest.h"
#include "TestFw/TestLauncher.h"
#include "TestFw/TestResult.h"
#include "Utils/ThreadNames.h"
#include "Utils/TutAssert.h"
#include "iCore/MsgThread.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <string>

namespace TestFw
{
    namespace
    {
        // How long the thread count may take to come back after a test.
        constexpr Platform::dword c_threadsSettleMs = 1000;

        unsigned int NamedThreadsCount()
        {
            return static_cast<unsigned int>(Utils::ThreadNames::Instance().GetThreadsCount());
        }
    }

    // The watching thread of one test, registered as "TestVerification".
    class TestVerification::Watcher : public Platform::Thread
    {
    public:
        explicit Watcher(TestVerification& owner) : Thread("TestVerification"), m_owner(owner) {}
        // The join belongs in this destructor: run() and m_owner are part of the derived object,
        // and a join left to the base class would come after they are gone.
        ~Watcher() override { wait(); }

        void Start() { start(NormalPriority); }
        void Join() { wait(); }

    private:
        void run() override { m_owner.Watch(); }

        TestVerification& m_owner;
    };

    TestVerification::TestVerification(unsigned int timeoutMs) : TestVerification(false, nullptr, timeoutMs) {}

    TestVerification::TestVerification(bool silent, Utils::AtomicBool* timeoutFlag, unsigned int timeoutMs)
        : m_silent(silent), m_timeoutFlag(timeoutFlag), m_timeoutMs(timeoutMs)
    {
    }

    TestVerification::~TestVerification()
    {
        // A test whose completion never came: the watcher may still be
        // waiting for it (and ends on its time limit).
        if (!m_normalExit && m_watcher) m_watcher->Join();
        // A test whose completion never came: the event must be made ready
        // before it goes.
        if (m_watcher) Utils::ThreadSyncEvent::Ready(m_completed);
    }

    void TestVerification::TestStarted(ISingleTest&)
    {
        ESS_ASSERT(m_normalExit);
        m_normalExit = false;
        // Counted before the watcher starts, because the watcher registers a name too and would be
        // in this count but not in the one taken after the join.
        m_threadsBefore = NamedThreadsCount();
        m_started = boost::make_shared<Utils::ThreadSyncEvent>(true);
        m_completed = boost::make_shared<Utils::ThreadSyncEvent>(false);
        m_watcher = std::make_unique<Watcher>(*this);
        // Both events must exist by now, since Watch uses them as soon as the thread runs.
        m_watcher->Start();
        m_started->Wait(Utils::ThreadSyncEvent::Infinite);
    }

    void TestVerification::Watch()
    {
        Utils::ThreadSyncEvent::Ready(m_started);
        if (m_timeoutMs == 0) return;
        // True means the event came within the limit, as for a test of 300 ms under a limit of
        // 1000; false means the time ran out.
        if (m_completed->Wait(m_timeoutMs)) return;
        AssertTimeout();
    }

    void TestVerification::AssertTimeout()
    {
        m_normalExit = false;
        // Raised before the assertion. A silent watcher then simply ends: the test goes on, and
        // TestCompleted still joins the thread and checks the count.
        if (m_timeoutFlag != nullptr) m_timeoutFlag->Set(true);
        if (!m_silent) ESS_ASSERT(0 && "Test timeout!");
    }

    void TestVerification::TestCompleted(ISingleTest&, const TestResult&)
    {
        ESS_ASSERT(m_watcher != nullptr);
        // Signalled before the join; in the other order the join would last until the time limit
        // ran out.
        Utils::ThreadSyncEvent::Ready(m_completed);
        m_watcher->Join();
        // Dropped before FinalCheck, which may throw, so that the destructor then finds no watcher
        // to join or event to release.
        m_watcher.reset();
        FinalCheck();
        m_normalExit = true;
    }

    void TestVerification::FinalCheck()
    {
        // With a start of 0xFFFFFF00 and a present tick of 0x00000100 the difference is 0x200, or
        // 512 ms, which is still within the limit.
        const Platform::dword start = Platform::GetSystemTickCount();
        unsigned int after = NamedThreadsCount();
        // The 32-bit difference stays right across a wrap of the tick.
        while (after != m_threadsBefore && Platform::GetSystemTickCount() - start < c_threadsSettleMs)
        {
            // Polled without a sleep, because a thread that is just ending may still be
            // registered; 5 before and 6 after passes as soon as the count falls to 5.
            after = NamedThreadsCount();
        }
        if (after == m_threadsBefore) return;
        m_normalExit = false;
        ESS::DoExceptionPayload<TestLauncher::VerificationException>(
            ESS_HERE,
            ESS::ToWide("Invalid number of threads: before = " + std::to_string(m_threadsBefore) +
                        ", after = " + std::to_string(after) + "\n" +
                        Utils::ThreadNames::Instance().Info(false)),
            boost::any());
    }

    void TestVerification::SelfTests()
    {
        ThreadCountTest();
        TimeoutTest();
    }

    void TestVerification::ThreadCountTest()
    {
        TestVerification watchdog(DefaultTimeout());
        // Made before TestStarted and destroyed during the test, so the count falls, say from 4 to
        // 3. FinalCheck tests for equality, so a missing thread is caught just like an extra one.
        auto thread = std::make_unique<iCore::MsgThread>("ThreadCountTest", Platform::Thread::NormalPriority, true);
        SingleTestDummi test;
        watchdog.TestStarted(test);
        thread.reset();
        bool threadsCountTestOk = false;
        try
        {
            watchdog.TestCompleted(test, TestResult(&test));
        }
        catch (const TestLauncher::VerificationException&)
        {
            threadsCountTestOk = true;
        }
        TUT_ASSERT(threadsCountTestOk);
    }

    void TestVerification::TimeoutTest()
    {
        // The sleep outlasts the limit by 200 ms, the margin the watcher has to wake and raise the
        // flag before the test completes.
        RunTimeoutTest(1000, 1200);
    }

    void TestVerification::RunTimeoutTest(unsigned int timeoutMs, unsigned int testMs)
    {
        // Declared outside the block because the watchdog keeps a pointer to it and must be
        // destroyed first.
        Utils::AtomicBool timeoutFlag(false);
        {
            TestVerification watchdog(true, &timeoutFlag, timeoutMs);
            SingleTestDummi test;
            watchdog.TestStarted(test);
            Platform::ThreadSleep(testMs);
            watchdog.TestCompleted(test, TestResult(&test));
        }
        const bool wasTimeout = timeoutFlag.Get();
        TUT_ASSERT(wasTimeout);
    }
}
