#include "OrvaneVdi/Common/CfgDelay.h"

namespace OrvaneVdi::Common
{
    int CfgDelayMs(const ZevLogV2::Log& log, const char* key, int value, int defaultValue)
    {
        if (value <= c_maxCfgDelayMs) return value;
        log.Add(*ZevLogV2::g_warning, "{} = {} ms is above the timer maximum {} ms, {} ms used", key, value,
                c_maxCfgDelayMs, defaultValue);
        return defaultValue;
    }
}
