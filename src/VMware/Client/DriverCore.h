#pragma once
// VMware::Client::DriverCore: the virtual-channel driver, the plug-in's only
// contact with the host's channel interface. Exactly one exists in the
// process (DriverInstance.h), created by start-up on the thread that entered
// the plug-in and destroyed at process exit. It
//  - registers the channel "TxKoVCh" with the host, opens it on the
//    connected event and forgets it on the disconnected event;
//  - joins incoming chunks into messages (one 1600-byte packet, or several
//    that a byte-stream server joined) and posts each to the current
//    low-level transport's message thread;
//  - serves that low-level transport (DriverLowLevelTransport.h), which the
//    session transport uses: one host write per packet, kept in the send
//    list (SendQueue.h) until the host reports it complete or cancelled;
//    the host's answer is recorded on the packet's entry as the host
//    reports it (on the host's thread), and the transport's thread puts it
//    in the transport's outbox and delivers it on the sender's thread
//    (never inside SendPacket);
//  - keeps the client objects that start-up hands over until the channel
//    disconnects (or the process ends, or the library is unloaded), and
//    then destroys them, last first.
//
// Flow control (the channel rules of VdiCommon/ILowLevelTransport.h), with
// the bounds of VdiCommon/RoadBounds.h: the send list takes at most
// Shared::Constants::c_llLimitSimultaneousSendItems packets of at most 1600
// bytes; only the pieces of one session packet larger than the whole list
// may exceed it, alone. CanSend(n) says whether n more fit; a packet beyond
// the room is answered TryLater and not written. After a refusal
// "SendPacket cannot send packet, ll queue is full" is logged once, and
// OnSendRoom() is posted once the list has drained to
// c_driverSendListRoomAgain. Packets are written in the order they were
// sent; a write the host refuses only for now (no buffer, no memory) is made
// again at the next write result or c_llWriteRetryMs later, however long it
// takes, and holds the packets behind it. Only a lost channel (or a final
// refusal of the host) answers Failed: at the disconnection every packet not
// answered yet is answered once, from what the host reported of it: "Ok"
// when the host holds it without an answer (it may have reached the
// desktop, so it must not count as lost) or completed it, "Failed" when the
// host cancelled it (it did not reach the desktop, and nothing will write it
// again) or never got it. The one being written then is answered when the
// host's write call returns, from its answer: taken "Ok" (unless the host
// cancelled it meanwhile: "Failed"), refused (for now or for good)
// "Failed", and never written again. Each packet belongs to the
// channel it was sent on (a count of opens and losses, since the host's
// open handle may repeat) and is written on no other: a channel that opens
// answers "Failed" whatever of earlier ones is left, and a packet sent on
// an open channel that its sender has not heard of yet (the connection
// report waits on its thread) is answered "Failed" unwritten: it is of a
// session that is gone. A write the host refuses for good on a channel that
// stays open leaves a gap the peer's session drops at: the same sender's
// packets queued behind it, and those it sends before it has heard of the
// refusal, are answered "Failed" and not written.
//
// Ends of the client. The answers of a disconnection wait in the
// transport's outbox, so that a client that goes at once (the disconnection
// destroys the client objects) still hears them: before it lets its
// transport go, the client settles (AbandonWrites) and hears, inside that
// call, every answer owed, those of packets still queued being "Failed"
// (they are never written). At process exit, or when the library is
// unloaded, the client objects go first (an exit handler), while the
// channel is up and the send list whole; the driver's own destruction, which
// comes later, shuts the host out (open handle 0, adapter detached), destroys
// whatever objects are left, whose settlement still finds the send list
// whole, and only then empties the list. A transport that goes without
// settling drops its packets not yet written (logged, with their number).
//
// Receiving cannot be paused (the host delivers whatever the desktop
// writes), so the driver holds the host back instead, and bounds what the
// client holds (RecvBacklog.h): above c_recvWait a host thread that brings
// data waits until the backlog is below it again, c_recvHeldLongest at most
// (one packet goes through, so that a session packet in progress is not
// given up), for as long as the local application reads at all. When
// nothing has moved towards the application for c_recvReadNothingLimit, the
// host thread goes on (one warning line), and past c_recvBacklog the driver
// drops the desktop's data and posts a reset: one error line with the bound,
// how long the application read nothing and what was dropped, then
// OnRecvOverflow(), on which the session transport drops what it holds and
// resets its session.
//
// Threads: the host calls in on its own threads; those calls only touch the
// driver's state under its lock, post messages to the transport, and wait
// for room as above. The transport's thread sends, writes and handles write
// results. One lock (m_lock) guards the state in m_locked, every post to
// the transport and the transport's outbox; a function that needs it takes
// the held lock as a parameter. The host's functions and the senders'
// callbacks are called without the lock.

#include "VMware/Client/ChunkAssembler.h"
#include "VMware/Client/ClientObjects.h"
#include "VMware/Client/RecvBacklog.h"
#include "VMware/Client/SendQueue.h"
#include "VMware/Client/WtsEntry.h"
#include "VMware/Client/WtsEntryAdapter.h"
#include "Utils/IBasicInterface.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace VMware::Client
{
    class DriverLowLevelTransport;

    class DriverCore
    {
    public:
        using UINT = libVMware::UINT;
        // The driver's lock, held: the parameter of every function that needs it.
        using Lock = std::unique_lock<std::mutex>;

        explicit DriverCore(const VdiCommon::WtsEntry& entry);
        ~DriverCore();

        // --- Start-up's thread ------------------------------------------------
        // Registers the channel; a refusal is thrown as an ESS::Exception.
        void Register();
        void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object);
        // At process exit: the objects that no disconnection destroyed.
        void ClientObjectsAtExit();

        // --- The transport's thread -------------------------------------------
        // A transport that becomes the current one; it unregisters itself
        // (Unregister) when it goes.
        std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(
            ZevLogV2::Log& log, VdiCommon::ILowLevelTransportEvents& events);
        bool CanSend(const DriverLowLevelTransport& transport, std::size_t packets);
        void SendPacket(DriverLowLevelTransport& transport, const Utils::ByteArray& data,
                        const VdiCommon::SendResFn& callback);
        void RetryWrites(DriverLowLevelTransport& transport);
        // Delivers the host's answer that OnWriteResult recorded for the write at `userData`.
        void OnPacketWriteResult(DriverLowLevelTransport& transport, const void* userData);
        // Under the lock: answers every packet of `transport` not answered
        // yet, into its outbox (AbandonWrites).
        void AbandonWrites(const Lock& lock, DriverLowLevelTransport& transport);
        void Start();
        // The receive backlog may have shrunk: waiting host threads go on
        // once it is below its wait mark.
        void RecvHandedOn(bool aboveWaitMark);
        // The reset after a receive overflow: what the backlog dropped.
        RecvBacklog::Figures EndRecvOverflow(DriverLowLevelTransport& transport);
        void Unregister(const DriverLowLevelTransport& transport);

        // --- Any thread ---------------------------------------------------------
        // Fatal unless `lock` holds the driver's lock.
        void AssertHeld(const Lock& lock) const;
        // The driver's lock, for a transport's own state that it guards.
        Lock TakeLock();

    private:
        // Host threads.
        void ConnectionEventProcImpl(void* initHandle, UINT event, void* data, UINT dataLength);
        void ChannelEventProcImpl(UINT openHandle, UINT event, void* data, UINT dataLength, UINT totalLength,
                                  UINT flags);
        void OnChannelConnected(void* initHandle, const void* data, UINT dataLength);
        void OnChannelDisconnected();
        void OnWriteResult(const Lock& lock, UINT event, void* data);
        void OnDataReceived(const Lock& lock, void* data, UINT dataLength, UINT totalLength, UINT flags);
        void AwaitRecvRoom(Lock& lock);

        // The transport's thread.
        void WriteQueued(DriverLowLevelTransport& transport);

        // Any thread, under the lock.
        void PostConnection(const Lock& lock, bool connected);
        void NoteRefusal(const Lock& lock, std::size_t packets);
        void ReportRoom(const Lock& lock);
        // The sender hears `result`, through its transport's outbox; nothing
        // when it was answered already or its transport is gone.
        void Answer(const Lock& lock, const SendQueue::Sender& sender, VdiCommon::SendDataRes result);
        void Answer(const Lock& lock, const SendQueue::Senders& senders, VdiCommon::SendDataRes result);
        void Answer(const Lock& lock, const SendQueue::Owed& owed);
        // Each as it is owed, in order.
        void Answer(const Lock& lock, const SendQueue::Settled& settled);

        ZevLogV2::Log m_log;
        VdiCommon::WtsEntryAdapter m_adapter;
        ClientObjects m_clientObjects;

        // Everything m_lock guards: read or changed only while it is held.
        struct Locked
        {
            explicit Locked(const ZevLogV2::Log& log) : receive(log) {}

            std::optional<void*> initHandle;                // known once the registration returned
            UINT channelHandle = 0;                         // 0 while the channel is not open
            DriverLowLevelTransport* transport = nullptr;   // the current one; null: none
            ChunkAssembler receive;
            SendQueue sendQueue;
            bool hostRefusing = false;                      // the host refuses writes for now (logged once)
            RecvBacklog::Clock::time_point recvSilenceLogged;  // the last progress whose silence was logged
        };
        std::mutex m_lock;
        Locked m_locked;

        // Host threads waiting for the client's backlog to shrink (AwaitRecvRoom).
        std::condition_variable m_recvRoom;
        std::atomic<int> m_recvWaiters{0};
    };
}
