#pragma once
// The process's one virtual-channel driver (DriverCore.h) and the entry
// points the plug-in's exports and the session transports use. The driver is
// made by InitDriverInstance, on the thread that entered the plug-in, and
// lives until process exit.
//
// Usage (the plug-in's entry point, then a session transport's factory):
//   if (!VMware::Client::InitDriverInstance(entry)) return FALSE;
//   VMware::Client::AddClientObject(std::move(application));
//   ...
//   auto channel = VMware::Client::CreateLowLevelTransport(thread, log, events);

#include "VMware/Client/WtsEntry.h"
#include "Utils/IBasicInterface.h"
#include "VdiCommon/ILowLevelTransport.h"

#include <memory>

namespace VMware::Client
{
    // Creates the driver and registers the channel; false (and no driver)
    // when the host refuses the registration, or when a driver exists
    // already (the host calls an entry point once per process).
    bool InitDriverInstance(const VdiCommon::WtsEntry& entry);

    // Hands an object to the driver, which keeps it until the channel
    // disconnects or the process ends. All objects are added on one thread.
    void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object);

    // The packet channel over the virtual channel, belonging to the calling
    // thread's message thread (`thread` is not used), logging under `log`,
    // reporting to `events`. It becomes the driver's current transport.
    // Without a driver: an error line and no channel (null).
    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& thread,
                                                                           ZevLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events);
}
