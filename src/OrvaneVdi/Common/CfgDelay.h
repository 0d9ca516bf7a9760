#pragma once
// OrvaneVdi::Common::CfgDelayMs: a delay or interval of the bridge's
// configuration, in milliseconds, as a timer can take it. A value above the
// timers' maximum (1296000000 ms) would be refused at the timer's start, in
// the middle of the bridge's work; it is logged as a warning with its key
// and replaced by the option's default.

#include "ZevLogV2/ZevLogNodeV2.h"

namespace OrvaneVdi::Common
{
    inline constexpr int c_maxCfgDelayMs = 1296000000;

    int CfgDelayMs(const ZevLogV2::Log& log, const char* key, int value, int defaultValue);

    // The local application's reconnection window (m_orvVdiJsReconnIntervalMs,
    // 5000 ms by default), through CfgDelayMs. The configuration must be built.
    int CfgReconnIntervalMs(const ZevLogV2::Log& log);
}
