#pragma once
// The virtual-channel driver: the plug-in's only contact with the host's
// channel interface. Exactly one driver exists in the process, created by
// start-up on the thread that entered the plug-in and destroyed at process
// exit. It
//  - registers the channel "TxKoVCh" with the host, opens it on the
//    connected event and forgets it on the disconnected event;
//  - joins incoming chunks into messages (one 1600-byte packet, or several
//    that a byte-stream server joined) and posts each to the current
//    low-level transport's message thread;
//  - offers that low-level transport (VdiCommon::ILowLevelTransport) to the
//    session transport: one host write per packet, kept in a send list
//    until the host reports it complete or cancelled, its result posted to
//    the sender's thread (never delivered inside SendPacket);
//  - keeps the client objects that start-up hands over until the channel
//    disconnects (or the process ends), and then destroys them, last first.
//
// Threads: the host calls in on its own threads; those calls only touch the
// driver's fields and post messages. One lock guards the channel handle, the
// transport registration, the send list, the receive buffer and every post to
// the transport, so a transport being destroyed on its thread never receives
// a post from a host thread. The host's functions are called without the lock.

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
