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

        // Keeps the watching thread in the registry for the whole of run().
        class RegisteredThread
        {
        public:
            explicit RegisteredThread(const std::string& name) : m_id(Platform::GetCurrentThreadID())
            {
                Utils::ThreadNames::Instance().Register(m_id, name);
            }

            ~RegisteredThread() { Utils::ThreadNames::Instance().Unregister(m_id); }

            RegisteredThread(const RegisteredThread&) = delete;
            RegisteredThread& operator=(const RegisteredThread&) = delete;

        private:
            Platform::Thread::ThreadID m_id;
        };
    }

    TestVerification::TestVerification(unsigned int timeoutMs) : TestVerification(false, nullptr, timeoutMs) {}

    TestVerification::TestVerification(bool silent, Utils::AtomicBool* timeoutFlag, unsigned int timeoutMs)
        : m_silent(silent), m_timeoutFlag(timeoutFlag), m_timeoutMs(timeoutMs)
    {
    }

    TestVerification::~TestVerification()
    {
        // A test whose completion never came, or whose check failed: the
        // watcher may still be waiting on the lock this thread holds.
        if (!m_normalExit) wait();
        if (m_testRunning) m_running.unlock();
    }

    void TestVerification::TestStarted(ISingleTest&)
    {
        ESS_ASSERT(m_normalExit);
        m_normalExit = false;
        m_threadsBefore = NamedThreadsCount();
        m_started = boost::make_shared<Utils::ThreadSyncEvent>(true);
        m_running.lock();
        m_testRunning = true;
        start(QThread::NormalPriority);
        m_started->Wait(Utils::ThreadSyncEvent::Infinite);
    }

    void TestVerification::run()
    {
        RegisteredThread registered("TestVerification");
        Utils::ThreadSyncEvent::Ready(m_started);
        if (m_timeoutMs == 0) return;
        if (m_running.tryLock(static_cast<int>(m_timeoutMs)))
        {
            m_running.unlock();
            return;
        }
        AssertTimeout();
    }

    void TestVerification::AssertTimeout()
    {
        m_normalExit = false;
        if (m_timeoutFlag != nullptr) m_timeoutFlag->Set(true);
        if (!m_silent) ESS_ASSERT(0 && "Test timeout!");
    }

    void TestVerification::TestCompleted(ISingleTest&, const TestResult&)
    {
        m_testRunning = false;
        m_running.unlock();
        wait();
        FinalCheck();
        m_normalExit = true;
    }

    void TestVerification::FinalCheck()
    {
        const Platform::dword start = Platform::GetSystemTickCount();
        unsigned int after = NamedThreadsCount();
        // The 32-bit difference stays right across a wrap of the tick.
        while (after != m_threadsBefore && Platform::GetSystemTickCount() - start < c_threadsSettleMs)
        {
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
        Utils::AtomicBool wasTimeout(false);
        {
            TestVerification watchdog(true, &wasTimeout, 1000);
            SingleTestDummi test;
            watchdog.TestStarted(test);
            Platform::ThreadSleep(1200);
            watchdog.TestCompleted(test, TestResult(&test));
        }
        TUT_ASSERT(wasTimeout.Get());
    }
}
