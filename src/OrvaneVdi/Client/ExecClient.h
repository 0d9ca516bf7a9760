#pragma once
// The bridge's client entries. Each builds one client object graph: the local
// WebSocket transport server (or a transport the caller gives), the bridge
// Manager with its two legs, the handle of the local media application, a
// crash test armed from configuration, a wait loop and, when config.ini sets
// "RunWsPing", the WebSocket ping test's server (it starts no peer and never
// reads the console; it goes with the client).
//
//  - ExecRegularClient: the plug-in's client, on its own message thread
//    "ZErUzirar"; the virtual-channel side is the VMware channel (or, when
//    config.ini sets "OrvVdiCliTcpServer", a TCP connection). Destroying the
//    holder breaks that thread and waits until the client is gone.
//  - ExecClientAsync: the same client built at once on the caller's message
//    thread and owned by the caller (the test entry's simulated application).
//  - ExecTcpClient / ExecSharedMemClient: a standalone process's client over
//    TCP or shared memory. It ends itself on a key press, the parent's exit,
//    a manager event or the first media failure; destroying the holder waits
//    for that end.
//
// Call them on a thread that may block: they return once the client exists.

#include "Utils/IBasicInterface.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ZevNet
{
    class HostAddr;
}

namespace OrvaneVdi::Common
{
    class IWsTransp;
}

namespace OrvaneVdi::Client
{
    std::unique_ptr<Utils::IVirtualDestroy> ExecRegularClient();
    std::unique_ptr<Utils::IVirtualDestroy> ExecClientAsync(Common::IWsTransp* transp,
                                                            boost::optional<std::int32_t> port);
    std::unique_ptr<Utils::IVirtualDestroy> ExecTcpClient(const ZevNet::HostAddr& srvAddr);
    std::unique_ptr<Utils::IVirtualDestroy> ExecSharedMemClient(const std::string& shMemName);
}
