#pragma once
// ZevNetTests::TestParams: what one network test run needs: its time limit,
// how many data-loop tests run side by side, the random data (seed, block
// size bound, bytes per loop), the send period and the transport. It is also
// the run's failure hook (TutHook).
//
// ZevNetTests::TutHook: the thread runner's events for a network test. On
// the test thread it turns an ESS::TutException that left a message handler
// into the run's stored failure and ends the runner's wait by setting the
// completion flag; every other exception is left unhandled (the thread's
// own handling applies). The test thread writes the failure before it sets
// the flag; the calling thread reads it only after the run has ended.

#include "ESS/Exceptions.h"
#include "Utils/AtomicTypes.h"
#include "iCore/ThreadRunner.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <memory>

namespace ZevNetTests
{
    enum TestType : std::int32_t
    {
        Tcp = 0,
        Udp = 1,
    };

    class TutHook : public iCore::IThreadRunnerEvents, boost::noncopyable
    {
    public:
        void OnCreateObjectFail(iCore::IThreadRunner& runner) override;
        void OnTimeout(iCore::IThreadRunner& runner) override;
        void OnThreadUnexpectedStop(iCore::IThreadRunner& runner) override;
        void OnThreadException(iCore::IThreadRunner& runner, const std::exception* e, bool* handled) override;
        void OnThreadPoolException(iCore::IThreadRunner& runner, const std::exception* e, bool* handled) override;

        // The runner's completion flag; set by the test object once it
        // exists. Until then no failure is taken.
        Utils::AtomicInt* m_completedFlag = nullptr;
        // The latest failure taken; empty when none.
        std::unique_ptr<ESS::TutException> m_exception;
    };

    class TestParams : public TutHook
    {
    public:
        std::int32_t m_timeoutMs = 0;
        std::int32_t m_loopsCount = 0;
        std::int32_t m_seed = 0;
        // Exclusive upper bound of a block's size.
        std::int32_t m_maxBlockSize = 0;
        // Bytes sent through each loop.
        std::int32_t m_totalSize = 0;
        std::int32_t m_sendPeriodMs = 0;
        TestType m_type = Tcp;
    };
}
