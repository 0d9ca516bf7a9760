#include "ZevWebSock/tests/cpp/EntrySetup.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppLogSetup.h"
#include "Utils/ExeName.h"
#include "ZandorAppSetup/AppSetup.h"

namespace ZevWebSock::tests
{
    void SetupNamedEntry(bool vdiDebug, AppUtils::ZandorAppMode mode)
    {
        const ZandorAppSetup::AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
            L"config.ini", L"", L"", mode, ZandorAppSetup::VdiMode::VMware,
            Utils::ExeName::Instance().ExePath().parent_path()));
        AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), setup.Paths(),
                                     vdiDebug && ZandorAppSetup::OrvaneVdiDebugMode());
    }
}
