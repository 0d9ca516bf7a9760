/*
 * Runs a set of data-loop tests on a new message thread and turns the outcome into a normal return
 * or an exception. The runner makes the test object there, which creates the loop tests and counts
 * their completions; the last one posts the message that sets the completion flag and drops the
 * tests. A failed check takes the other way to the same flag, through the hook in the parameters,
 * so the waiting caller looks for a stored failure after the wait.
 */
#include "Tests/ZevNetTests/NetTestRun.h"

#include "Tests/ZevNetTests/DataLoopTest.h"
#include "Utils/TutAssert.h"
#include "Utils/ManagedList.h"
#include "ZevNet/NetThread.h"
#include "iCore/MsgObject.h"

namespace ZevNetTests
{
    namespace
    {
        // The test object of a run: the data-loop tests on the runner's
        // thread. It sets the runner's completion flag when the last of them
        // has completed.
        class IpSocketTest : public iCore::MsgObject
        {
        public:
            IpSocketTest(iCore::IThreadRunner& runner, TestParams& params)
                : iCore::MsgObject(runner.getThread()), m_completedFlag(runner.getCompletedFlag())
            {
                // Set before the first loop test exists, because the hook leaves a failure
                // unhandled while this pointer is null.
                params.m_completedFlag = &m_completedFlag;
                for (int i = 0; i < params.m_loopsCount; ++i)
                {
                    m_loopTests.Add(new DataLoopTest(runner.getThread(), [this] { OnCompleteItem(); }, params));
                }
            }

        private:
            void OnCompleteItem()
            {
                ++m_completedCount;
                // Counts on the list being full before the first completion arrives: with one item
                // added and one completed, the two would already be equal.
                if (static_cast<std::size_t>(m_completedCount) == m_loopTests.Size())
                {
                    // Posted: the data-loop test that called is still running.
                    PutMsg(this, &IpSocketTest::OnTestComplete);
                }
            }

            void OnTestComplete()
            {
                m_completedFlag.AtomicStore(1);
                m_loopTests.Resize(0);
            }

            Utils::AtomicInt& m_completedFlag;
            Utils::ManagedList<DataLoopTest> m_loopTests{true, false};
            int m_completedCount = 0;
        };

        constexpr int c_createTimeoutMs = 45000;
    }

    namespace
    {
        void Fill(TestParams& params, std::int32_t timeoutMs, std::int32_t loopsCount, std::int32_t maxBlockSize,
                  std::int32_t totalSize, TestType type)
        {
            params.m_timeoutMs = timeoutMs;
            params.m_loopsCount = loopsCount;
            // The fixed seed gives the loops of a run, and repeated runs, the same bytes and block
            // sizes.
            params.m_seed = 0;
            params.m_maxBlockSize = maxBlockSize;
            params.m_totalSize = totalSize;
            params.m_sendPeriodMs = 50;
            params.m_type = type;
        }
    }

    void FillUdpParams(TestParams& params)
    {
        // The block bound is exclusive, so the largest drawn block is 6143 bytes.
        Fill(params, 15000, 100, 6144, 51200, Udp);
    }

    void FillTcpParams(TestParams& params)
    {
        Fill(params, 40000, 10, 1024000, 5120000, Tcp);
    }

    void RunNetTest(TestParams& params, const std::string& threadName)
    {
        iCore::ThreadRunner runner;
        runner.m_stackSize = 0;
        runner.m_priority = Platform::Thread::LowPriority;
        runner.m_timeoutMs = params.m_timeoutMs;
        runner.m_createTimeoutMs = c_createTimeoutMs;

        // The parameters go in twice: as the test object's constructor argument and as the
        // runner's event hook.
        const bool timeoutOk = runner.Run<IpSocketTest>(threadName, params, &params);
        // Comes before the checks below, which may throw, so a failed run releases the network
        // thread too.
        ZevNet::NetThread::ShutdownIfUnused();
        TUT_ASSERT(timeoutOk);
        // A stored failure has also set the completion flag, so such a run can end in time and
        // still have failed.
        if (params.m_exception)
        {
            throw ESS::TutException(*params.m_exception);
        }
    }
}
