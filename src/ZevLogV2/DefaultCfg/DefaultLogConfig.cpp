#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include "ZevLogV2/ZevLogRootV2.h"

namespace ZevLogV2
{
    void DefaultLogConfig(LogRoot& /*root*/)
    {
    }
}
