/*
 * Checks configured delays against the timer maximum before a timer gets them.
 */
#include "OrvaneVdi/Common/CfgDelay.h"

#include "OrvaneVdi/Common/CfgParams.h"

namespace OrvaneVdi::Common
{
    int CfgDelayMs(const ZevLogV2::Log& log, const char* key, int value, int defaultValue)
    {
        // Only the upper limit is tested, so zero and negative values pass unchanged; 1296000001
        // with a default of 5000 gives 5000.
        if (value <= c_maxCfgDelayMs) return value;
        log.Add(*ZevLogV2::g_warning, "{} = {} ms is above the timer maximum {} ms, {} ms used", key, value,
                c_maxCfgDelayMs, defaultValue);
        return defaultValue;
    }

    int CfgReconnIntervalMs(const ZevLogV2::Log& log)
    {
        constexpr int c_defaultMs = 5000;
        return CfgDelayMs(log, "OrvVdiJsReconnIntervalMs", g_cfg->m_orvVdiJsReconnIntervalMs, c_defaultMs);
    }
}
