#pragma once
// The application set-up that a WebSocket test entry runs first: when its
// process is its own, the configuration "config.ini" beside the executable
// in VDI mode VMware and the logging it configures; a process set up by its
// host keeps its own (ZandorAppSetup::SetupWhenAlone). On the entry's thread;
// the entry keeps what is returned while it runs.

#include "AppUtils/AppLogSetup.h"
#include "AppUtils/ZandorAppMode.h"

#include <memory>

namespace ZevWebSock::tests
{
    // vdiDebug: the logging's debug switch follows the bridge's debug mode;
    // otherwise it is off.
    [[nodiscard]] std::unique_ptr<AppUtils::LogSetupInfo> SetupNamedEntry(
        bool vdiDebug, AppUtils::ZandorAppMode mode = AppUtils::ZandorAppMode::VdiModuleOrvane);
}
