#include "ZandorAppSetup/AppEnv.h"

#include "ZandorAppSetup/AppSetup.h"

namespace AppUtils
{
    std::unique_ptr<AppEnv> CreateEnv()
    {
        return std::make_unique<AppEnv>(AppEnv{ZandorAppSetup::AppSetupInstance().Paths().DataPath()});
    }

    const AppEnv& AppEnvInstance()
    {
        // Never destroyed, so that callers at the process's end still find it.
        static const AppEnv* const env = CreateEnv().release();
        return *env;
    }
}
