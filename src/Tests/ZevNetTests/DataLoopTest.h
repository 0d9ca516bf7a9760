#pragma once
// ZevNetTests::DataLoopTest: one data-loop test. It owns a UDP or TCP data
// loop, sends the run's pseudo-random stream through it in blocks of random
// size, one block per tick of its send timer once the loop is ready, and
// checks everything that comes back with a validator that regenerates the
// same stream. When the validator has seen all data, the test calls its
// completion function. A socket error stops sending and fails the test.
//
// A message object on the thread given to the constructor, owned by its
// creator; every timer tick, loop event and check runs there. The parameters
// must outlive the test. Destruction stops the timer first, then deletes the
// validator, then the loop.

#include "Tests/ZevNetTests/IDataLoop.h"
#include "Tests/ZevNetTests/RandomDataValidator.h"
#include "Tests/ZevNetTests/RundomDataGenerator.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <memory>
#include <string>

namespace ZevNetTests
{
    class TestParams;

    class DataLoopTest : public IDataLoopEvent, public iCore::MsgObject, boost::noncopyable
    {
    public:
        // A transport other than Tcp or Udp is fatal ("Wrong test type").
        DataLoopTest(iCore::MsgThread& thread, boost::function<void()> completedFn, const TestParams& params);

        void ReadyInd() override;
        void TransferedData(const Utils::ByteArray& data) override;
        void ErrorOccured(std::string text) override;

        void OnSend(iCore::MsgTimerT<int>* timer);

    private:
        boost::function<void()> m_completedFn;
        RundomDataGenerator m_gen;
        std::unique_ptr<IDataLoop> m_loop;
        std::unique_ptr<IRandomDataValidator> m_validator;
        iCore::MsgTimerT<int> m_sendTimer;
        const TestParams& m_params;
    };
}
