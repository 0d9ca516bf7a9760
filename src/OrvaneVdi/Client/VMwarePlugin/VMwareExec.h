#pragma once
// VMware::Client::VMwareExec: the last step of the plug-in's start-up. It
// makes what every entry needs in a process without a program of its own (a
// Qt core application object, unless the host has one already) and runs the
// entry that the bridge option "OrvVmwareEntry" names (empty: "Default", the
// production client). It returns everything that must stay alive as one
// list, destroyed newest first: the entry's objects, then the Qt application
// object.
//
// VMware::Client::NetThreadsFinaliser: shuts down the WebSocket thread
// interface and ZevNet's I/O thread when it is destroyed. Start-up hands it
// to the driver together with the log set-up, to be destroyed after the log
// set-up's holder has stopped the UDP log output (whose socket holds
// ZevNet's thread too) and after the entry's list: no user of either thread
// is left then.
//
// Called once, by start-up, on the host's thread that entered the plug-in.
// The entries that this library can run are in its entry map; any other
// choice (an unknown name, or an entry whose tools are not part of it) keeps
// nothing, as "Dummi" does, with one warning naming it: the channel is
// registered, no client runs, and the host goes on.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace VMware::Client
{
    std::unique_ptr<Utils::IVirtualDestroy> VMwareExec();

    std::unique_ptr<Utils::IVirtualDestroy> NetThreadsFinaliser();
}
