/*
 * Defines the one object through which the bridge's options are read.
 */
#include "OrvaneVdi/Common/CfgParams.h"

namespace OrvaneVdi::Common
{
    AppUtils::CfgExtSect<CfgParams> g_cfg;
}
