/*
 * Forwards to SetupWhenAlone, which takes the two arguments in the opposite order, and returns its
 * result.
 */
#include "ZevWebSock/tests/cpp/EntrySetup.h"

#include "ZandorAppSetup/StandaloneSetup.h"

namespace ZevWebSock::tests
{
    std::unique_ptr<AppUtils::LogSetupInfo> SetupNamedEntry(bool vdiDebug, AppUtils::ZandorAppMode mode)
    {
        return ZandorAppSetup::SetupWhenAlone(mode, vdiDebug);
    }
}
