// ToolProgram: a tool program blocks its stop signals and then waits for
// them: a signal sent to the process must end that wait instead of the
// process, and a wait without a signal must last its whole limit, also past
// one second. One process per test (the signal mask is process-wide).

#include "ToolProgram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    TEST(ToolProgram, AStopSignalSentToTheProcessEndsTheWait)
    {
        const sigset_t stop = ToolProgram::BlockStopSignals();
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
        {
            SCOPED_TRACE(signal);
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            EXPECT_TRUE(ToolProgram::WaitStop(stop, 30s));
        }
        // A closed peer's socket does not end the program either.
        ASSERT_EQ(::kill(::getpid(), SIGPIPE), 0);
    }

    TEST(ToolProgram, AWaitWithoutASignalLastsItsLimit)
    {
        const sigset_t stop = ToolProgram::BlockStopSignals();
        const auto start = Clock::now();
        EXPECT_FALSE(ToolProgram::WaitStop(stop, 1200ms));
        EXPECT_GE(Clock::now() - start, 1200ms);
    }
}
