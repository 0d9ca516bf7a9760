#include "ZandorAppSetup/StandaloneSetup.h"

#include "AppUtils/AppConfig.h"
#include "Utils/ExeName.h"
#include "ZandorAppSetup/AppSetup.h"

namespace ZandorAppSetup
{
    std::unique_ptr<AppUtils::LogSetupInfo> SetupWhenAlone()
    {
        if (AppUtils::AppConfigInstanceInitialized())
        {
            return nullptr;
        }
        const AppSetup& setup = AppSetupInstanceSet(AppSetupParams(L"config.ini", L"", L"",
                                                                   AppUtils::ZandorAppMode::VdiModule, VdiMode::VMware,
                                                                   Utils::ExeName::Instance().ExePath().parent_path()));
        return AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), setup.Paths(), OrvaneVdiDebugMode());
    }
}
