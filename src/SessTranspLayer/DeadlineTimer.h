#pragma once
// SessTranspLayer::DeadlineTimer: a one-shot wait for a deadline on the
// monotonic clock, over an iCore::MsgTimerEx (whose timers run on the
// monotonic tick as well, so no setting of the system clock moves either).
//
// A new deadline for a running wait that is not earlier than the armed
// expiry does not re-arm the timer: the expiry, now before the deadline,
// only arms the timer again for the time left. So moving a deadline per
// received buffer costs no timer start each time, and no wait is armed for
// longer than what is left of the time it was started for.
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
