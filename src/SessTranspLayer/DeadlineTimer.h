#pragma once
// SessTranspLayer::DeadlineTimer: a one-shot wait for a deadline on the
// monotonic clock, over an iCore::MsgTimerEx.
//
// The timer thread counts on the wall-clock tick, so after the system clock
// was set it may deliver an expiry early (a step forward, or back by more
// than a few seconds, makes every timer due). An expiry before the deadline
// only arms the timer again for the time left: the function runs once the
// deadline has passed, and whatever the system clock did, no wait is armed
// for longer than what was left of the time it was started for.
//
// A new deadline for a running wait that is not earlier than the armed
// expiry does not re-arm the timer (that early expiry re-arms for the rest),
// so moving a deadline per received buffer costs no timer start each time.
//
// Owned by its user (a member); made, used and destroyed on one message
// thread. After Stop, or a new start, the earlier start's function is not
// called any more. It must not be destroyed from inside its function.

#include "iCore/MsgTimerEx.h"

#include <boost/function.hpp>

#include <chrono>
#include <cstdint>

namespace SessTranspLayer
{
    class DeadlineTimer
    {
    public:
        using Clock = std::chrono::steady_clock;

        explicit DeadlineTimer(iCore::MsgThread& thread);

        // Runs fn once `ms` have passed (0 counts as 1); replaces a running
        // wait.
        void Start(const boost::function<void()>& fn, std::uint32_t ms);
        // Runs fn once `deadline` has passed; replaces a running wait. False,
        // and stopped, when the deadline has passed already.
        bool StartUntil(const boost::function<void()>& fn, Clock::time_point deadline);
        void Stop();

    private:
        void Arm(Clock::time_point now);
        void OnTimer();

        iCore::MsgTimerEx m_timer;
        boost::function<void()> m_fn;
        bool m_running = false;
        Clock::time_point m_deadline;
        Clock::time_point m_armedUntil;  // when the armed timer expires
    };
}
