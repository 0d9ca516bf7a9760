#pragma once
// ZandorAppSetup::SetupWhenAlone: the start-up that a named entry makes for
// itself when it runs in a process that nobody has set up (a host that runs
// it by name hands it the bare process). It sets the application up in the
// given mode (by default the VMware module's) with "config.ini" beside the
// executable, and the logging from that configuration; with vdiDebug the
// logging's debug switch follows the bridge's debug mode, otherwise it is
// off. A process whose configuration exists already keeps its own set-up and
// logging, and nothing is made.
//
// Call it on the entry's thread before the entry reads the set-up; the
// executable's name (Utils::ExeName) must be known. The caller owns what is
// returned (null when nothing was made) and keeps it while the entry runs.
// Exceptions of the configuration or the folders pass out.

#include "AppUtils/AppLogSetup.h"
#include "AppUtils/ZandorAppMode.h"

#include <memory>

namespace ZandorAppSetup
{
    std::unique_ptr<AppUtils::LogSetupInfo> SetupWhenAlone(
        AppUtils::ZandorAppMode mode = AppUtils::ZandorAppMode::VdiModule, bool vdiDebug = true);
}
