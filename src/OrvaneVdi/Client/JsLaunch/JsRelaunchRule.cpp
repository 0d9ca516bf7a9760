#include "OrvaneVdi/Client/JsLaunch/JsRelaunchRule.h"

#include "ESS/ErrorsSubsystem.h"

namespace OrvaneVdi::Client
{
    JsRelaunchRule::JsRelaunchRule(NowFn now) : m_now(std::move(now))
    {
        ESS_ASSERT(m_now);
    }

    JsRelaunchRule::Decision JsRelaunchRule::OnFailure()
    {
        const Clock::time_point now = m_now();
        // A signed distance: a clock function that goes back gives a
        // negative one, which counts as too close.
        const bool tooClose = m_lastFailure && (now - *m_lastFailure) < c_minFailureDistance;
        m_lastFailure = now;
        return tooClose ? Decision::Exit : Decision::Relaunch;
    }
}
