/*
 * Sends generated data round a socket loop and checks what returns. Two separate flows run after
 * ReadyInd: timer ticks push blocks out through OnSend until the generator is empty, and
 * TransferedData feeds the returned bytes to the validator. The end of sending does not complete
 * the test; the validator decides that.
 */
#include "Tests/ZevNetTests/DataLoopTest.h"

#include "Utils/TutAssert.h"
#include "Tests/ZevNetTests/TcpDataLoop.h"
#include "Tests/ZevNetTests/TestParams.h"
#include "Tests/ZevNetTests/UdpDataLoop.h"

namespace ZevNetTests
{
    DataLoopTest::DataLoopTest(iCore::MsgThread& thread, boost::function<void()> completedFn,
                               const TestParams& params)
        : iCore::MsgObject(thread), m_completedFn(std::move(completedFn)), m_gen(params),
          m_sendTimer(this, &DataLoopTest::OnSend), m_params(params)
    {
        switch (params.m_type)
        {
        case Udp:
            m_loop = std::make_unique<UdpDataLoop>(thread, *this);
            m_validator = std::make_unique<UdpValidator>(params);
            break;
        case Tcp:
            m_loop = std::make_unique<TcpDataLoop>(thread, *this);
            m_validator = std::make_unique<TcpValidator>(params);
            break;
        default:
            ESS_HALT(L"Wrong test type");
        }
    }

    void DataLoopTest::ReadyInd()
    {
        m_sendTimer.Start(static_cast<Platform::dword>(m_params.m_sendPeriodMs), true);
    }

    void DataLoopTest::OnSend(iCore::MsgTimerT<int>*)
    {
        // Tested before sending, so the timer stops on the tick after the last block: three blocks
        // take four ticks.
        if (m_gen.Remaining() <= 0)
        {
            m_sendTimer.Stop();
            return;
        }
        m_loop->TransferData(m_gen.NextRandomSize());
    }

    void DataLoopTest::TransferedData(const Utils::ByteArray& data)
    {
        if (m_validator->NextBlock(data))
        {
            ESS_ASSERT(m_completedFn);
            m_completedFn();
        }
    }

    void DataLoopTest::ErrorOccured(std::string)
    {
        // Stopped before the assertion, so that no later tick sends through the failed loop.
        m_sendTimer.Stop();
        TUT_ASSERT(false && "Unexpected socket error");
    }
}
