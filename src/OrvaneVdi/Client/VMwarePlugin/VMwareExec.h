#pragma once
// VMware::Client::VMwareExec: the last step of the plug-in's start-up. It
// makes what every entry needs in a process without a program of its own (a
// Qt core application object, unless the host has one already, and a
// finaliser of the process-wide network threads) and runs the entry that the
// bridge option "OrvVmwareEntry" names (empty: "Default", the production
// client). It returns everything that must stay alive as one list, destroyed
// newest first: the entry's objects, then the finaliser (it ends the UDP log
// output, whose socket holds ZevNet's thread, then shuts down the WebSocket
// thread interface and that thread), then the Qt application object.
//
// Called once, by start-up, on the host's thread that entered the plug-in.
// The entries that this library can run are in its entry map; any other
// choice (an unknown name, or an entry whose tools are not part of it) keeps
// nothing, as "Dummi" does, with one line naming it: the channel is
// registered, no client runs, and the host goes on.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace VMware::Client
{
    std::unique_ptr<Utils::IVirtualDestroy> VMwareExec();
}
