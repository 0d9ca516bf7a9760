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
// Flow control (the channel rules of VdiCommon/ILowLevelTransport.h): the
// send list takes at most 1000 packets of at most 1600 bytes, 1.6 MB
// (VMware/Shared/Constants.h); only the pieces of one session packet larger
// than the whole list may exceed it, alone. CanSend(n) says
// whether n more fit; a packet beyond the room is answered TryLater and not
// written. After a refusal "SendPacket cannot send packet, ll queue is full"
// is logged once, and OnSendRoom() is posted once the list has drained to
// 500 packets. Packets are written in the order they were sent; a write the
// host refuses only for now (no buffer, no memory) is made again at the next
// write result or 10 ms later, however long it takes, and holds the packets
// behind it. Only a lost channel (or a final refusal of the host) answers
// Failed: at the disconnection every packet not answered yet is answered
// once, "Ok" when the host has it (it may have reached the desktop, so it
// must not count as lost), "Failed" when the host never got it.
//
// Receiving cannot be paused (the host delivers whatever the desktop
// writes), so the driver holds the host back instead, and bounds what the
// client holds (RecvBacklog.h). Past 4,096 packets or 6 MiB posted and not
// yet handed on, or handed on while the session transport has paused
// receiving and not yet passed on to its owner (RecvPassedOn), a host thread
// that brings data waits, without the lock, until that count is below the
// mark again, or 300 ms at most (one packet goes through, so that a session
// packet in progress is not given up): the host reads the desktop's stream
// no faster than the local application reads, for as long as it reads at
// all. When nothing has moved
// towards the application for 5 s (c_recvReadNothingLimit), the host thread
// goes on (one warning line), and past 32,768 packets or 48 MiB the driver
// drops the desktop's data and posts a reset: one error line with the bound,
// how long the application read nothing and what was dropped, then
// OnRecvOverflow(), on which the session transport drops what it holds and
// resets its session.
//
// Threads: the host calls in on its own threads; those calls only touch the
// driver's fields, post messages, and wait for room as above. One lock guards the channel handle, the
// transport registration, the send list, the receive buffer and every post to
// the transport, so a transport being destroyed on its thread never receives
// a post from a host thread. The host's functions are called without the lock.
// Write results and cancellations arrive on host threads and are posted to
// the transport's thread, which alone adds to the send list, writes and
// handles results; host threads only answer and remove entries under the
// lock when the channel is lost or opened or a result finds no transport,
// never the entry being written.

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
