/*
 * Turns a one-shot message timer into a wait whose deadline can be moved. StartUntil records the
 * function and the deadline, Arm sets the timer, and OnTimer either arms it again for the rest or
 * runs the function. m_armedUntil tells whether the pending expiry is early enough to be kept.
 */
#include "SessTranspLayer/DeadlineTimer.h"

#include <algorithm>

namespace SessTranspLayer
{
    DeadlineTimer::DeadlineTimer(iCore::MsgThread& thread) : m_timer(thread) {}

    void DeadlineTimer::Start(const boost::function<void()>& fn, std::uint32_t ms)
    {
        StartUntil(fn, Clock::now() + std::chrono::milliseconds(std::max<std::uint32_t>(ms, 1)));
    }

    bool DeadlineTimer::StartUntil(const boost::function<void()>& fn, Clock::time_point deadline)
    {
        const Clock::time_point now = Clock::now();
        if (deadline <= now)
        {
            Stop();
            return false;
        }
        m_fn = fn;
        m_deadline = deadline;
        // With an expiry armed 100 ms ahead, a move to 150 ms keeps it and OnTimer waits the
        // remaining 50; a move to 60 ms has to arm afresh.
        if (!m_running || m_armedUntil > deadline)
        {
            Arm(now);
        }
        m_running = true;
        return true;
    }

    void DeadlineTimer::Stop()
    {
        if (m_running)
        {
            m_running = false;
            m_timer.Stop();
        }
    }

    // Rounded up: an expiry never comes before the deadline on its own account.
    void DeadlineTimer::Arm(Clock::time_point now)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now);
        m_timer.Start([this] { OnTimer(); }, static_cast<int>(left.count()), false);
        m_armedUntil = now + left;
    }

    void DeadlineTimer::OnTimer()
    {
        const Clock::time_point now = Clock::now();
        if (now < m_deadline)
        {
            Arm(now);
            return;
        }
        // Cleared before the call, so that a start made inside the function finds no running wait
        // and arms the timer.
        m_running = false;
        // Taken out first: the function may start the next wait.
        boost::function<void()> fn;
        fn.swap(m_fn);
        fn();
    }
}
