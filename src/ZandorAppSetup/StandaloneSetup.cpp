/*
 * Makes the set-up first and the logging second, because the logging needs the configuration and
 * paths that AppSetupInstanceSet creates.
 */
#include "ZandorAppSetup/StandaloneSetup.h"

#include "AppUtils/AppConfig.h"
#include "Utils/ExeName.h"
#include "ZandorAppSetup/AppSetup.h"

namespace ZandorAppSetup
{
    std::unique_ptr<AppUtils::LogSetupInfo> SetupWhenAlone(AppUtils::ZandorAppMode mode, bool vdiDebug)
    {
        if (AppUtils::AppConfigInstanceInitialized())
        {
            return nullptr;
        }
        const AppSetup& setup = AppSetupInstanceSet(AppSetupParams(
            L"config.ini", L"", L"", mode, VdiMode::VMware, Utils::ExeName::Instance().ExePath().parent_path()));
        // With vdiDebug false the && stops early, and the disk is not asked for the debug entries.
        return AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), setup.Paths(),
                                            vdiDebug && OrvaneVdiDebugMode());
    }
}
