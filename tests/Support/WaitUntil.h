#pragma once
// TestSupport::WaitUntil: the one bounded wait of the tests. It polls a
// condition that another thread makes true, and gives up after a time limit,
// so a missing event fails the test instead of hanging it:
//
//     ASSERT_TRUE(TestSupport::WaitUntil([&] { return done.load(); }));
//
// Prefer waiting on the event itself (Journal::WaitForSize, a future, a
// latch) where the code under test signals one; WaitUntil is for conditions
// that nothing announces, such as another thread reaching a blocking call.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace TestSupport
{
    // The time limit of every wait in the tests: far beyond any honest wait,
    // even under a sanitizer on a loaded machine.
    inline constexpr std::chrono::milliseconds kWaitLimit{30000};

    // Polls `condition` until it holds. The result fails (with how long it
    // waited) when `limit` passes first; the condition is then not polled again.
    [[nodiscard]] testing::AssertionResult WaitUntil(const std::function<bool()>& condition,
                                                     std::chrono::milliseconds limit = kWaitLimit);

    // For a death-test child whose process the code under test must end (a
    // watchdog, a fatal report): waits up to kWaitLimit, then returns, so
    // that a process nobody ends fails the death test instead of hanging it.
    void WaitToBeEnded();
}
