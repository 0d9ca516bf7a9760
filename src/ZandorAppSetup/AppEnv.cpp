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
        static const std::unique_ptr<AppEnv> env = CreateEnv();
        return *env;
    }
}
