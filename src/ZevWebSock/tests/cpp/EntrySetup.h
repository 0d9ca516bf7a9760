#pragma once
// The application set-up that a WebSocket test entry runs first when it is a
// process of its own: the configuration "config.ini" beside the executable
// in VDI mode VMware, and the logging it configures. Once per process (a
// second set-up is fatal), on the entry's thread.

#include "AppUtils/ZandorAppMode.h"

namespace ZevWebSock::tests
{
    // vdiDebug: the logging's debug switch follows the bridge's debug mode;
    // otherwise it is off.
    void SetupNamedEntry(bool vdiDebug, AppUtils::ZandorAppMode mode = AppUtils::ZandorAppMode::VdiModuleOrvane);
}
