#pragma once
// Platform::PollingWaitable: the base of the waitables that test their event
// by polling (a process's end, the parent's end, a key press). Wait tests the
// event, then the time-out, then sleeps one poll period, until the event
// happens, the interval has passed or the waitable is broken. The poll period
// follows the interval: 10 ms below 51 ms, a third of it up to 3000 ms, 300 ms
// above (and without limit). No sleep passes the end of the interval: a wait
// of 0 ms tests the event once and returns at once (a liveness check on a
// message thread must not hold it).
//
// Owned by whoever made it; one thread waits at a time, Break may come from
// any thread.

#include "Platform/PlatformWaitable.h"

#include <atomic>

namespace Platform
{
    class PollingWaitable : public IBreakingWaitable
    {
    public:
        PollingWaitable(const PollingWaitable&) = delete;
        PollingWaitable& operator=(const PollingWaitable&) = delete;

        bool Wait(const Interval& interval) override;
        void Break() override { m_broken = true; }
        bool BreakIsSupported() const override { return false; }

        // The poll period of a wait with this interval.
        static dword PollPeriodMs(const Interval& interval);

    protected:
        PollingWaitable() = default;

        // Whether the event has happened; called on the waiting thread.
        virtual bool EventHappened() = 0;

    private:
        std::atomic<bool> m_broken{false};
    };
}
