#pragma once
// VMware::Client::VMwareExec: the last step of the plug-in's start-up. It
// makes what every entry needs in a process without a program of its own (a
// Qt core application object, a finaliser of the process-wide network
// threads) and runs the entry that the bridge option "OrvVmwareEntry" names
// (empty: "Default", the production client). It returns everything that must
// stay alive as one list, destroyed newest first: the entry's objects, then
// the finaliser, then the Qt application object.
//
// Called once, by start-up, on the host's thread that entered the plug-in.
// Any choice this library cannot run (an unknown name, or an entry whose
// tools are not part of it) is logged and the default entry runs: a
// configuration typo must not leave the user without a client, nor end the
// host.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace VMware::Client
{
    std::unique_ptr<Utils::IVirtualDestroy> VMwareExec();
}
