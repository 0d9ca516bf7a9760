#pragma once
// OrvaneVdi::Client::JsRelaunchRule: what the client does when the local
// media application fails. The first failure always relaunches it; a failure
// less than 15.001 s after the previous failure ends the client; the time of
// the last launch plays no part. Every failure, whatever the decision, is
// the new "previous failure".
//
// The clock is a steady clock, read through a function that a test may
// replace. A plain value of the client's message thread.

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <chrono>

namespace OrvaneVdi::Client
{
    class JsRelaunchRule
    {
    public:
        using Clock = std::chrono::steady_clock;
        using NowFn = boost::function<Clock::time_point()>;

        // The least time between two failures that still relaunches.
        static constexpr std::chrono::nanoseconds c_minFailureDistance{15'001'000'000};

        enum class Decision
        {
            Relaunch,
            Exit,
        };

        explicit JsRelaunchRule(NowFn now = &Clock::now);

        Decision OnFailure();

    private:
        NowFn m_now;
        boost::optional<Clock::time_point> m_lastFailure;
    };
}
