#pragma once
// Tests::VMware::Client::CreateEchoServer: starts the echo server of the
// plug-in's packet channel (Tests/Vdi/Client/VdiTestEchoServer.h) on a
// message thread "EchoServer" of its own, at low priority, and returns once
// the server exists. The plug-in's channel driver must exist.
//
// The caller owns the returned holder for as long as the server should run;
// destroying it breaks the message thread and waits, without a limit, until
// the server is gone.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace Tests::VMware::Client
{
    std::unique_ptr<Utils::IVirtualDestroy> CreateEchoServer();
}
