#include "Support/WaitUntil.h"

#include <thread>

namespace TestSupport
{
    testing::AssertionResult WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + limit;
        // Yield first, for conditions that hold within microseconds; then poll
        // once a millisecond, so a long wait leaves the cores to the thread
        // it waits for (the sanitizer builds run many tests side by side).
        for (int polls = 0; !condition(); ++polls)
        {
            if (Clock::now() >= deadline)
            {
                return testing::AssertionFailure() << "the condition did not hold within " << limit.count() << " ms";
            }
            if (polls < 1000)
            {
                std::this_thread::yield();
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return testing::AssertionSuccess();
    }

    void WaitToBeEnded()
    {
        (void)WaitUntil([] { return false; });
    }
}
