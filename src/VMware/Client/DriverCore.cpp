#include "VMware/Client/DriverCore.h"

#include "ESS/Exceptions.h"
#include "VMware/Client/DriverLowLevelTransport.h"
#include "VMware/Shared/Constants.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace VMware::Client
{
    namespace
    {
        using VdiCommon::SendDataRes;
        namespace RoadBounds = VdiCommon::RoadBounds;

        const std::string c_driverChannelName = Shared::Constants::c_virtualChannelName;

        // The warning about a long send list is written once per process.
        std::atomic<bool> g_sendListWarned{false};

        // A write the host refused only for now: made again later.
        bool IsWriteRefusedForNow(DriverCore::UINT code)
        {
            return code == libVMware::CHANNEL_RC_NO_BUFFER || code == libVMware::CHANNEL_RC_NO_MEMORY;
        }

        // The host's answer to a write it took: complete or cancelled.
        SendDataRes WriteResult(DriverCore::UINT event)
        {
            return event == libVMware::CHANNEL_EVENT_WRITE_COMPLETE ? SendDataRes::Ok : SendDataRes::RemoteNotReady;
        }
    }

    DriverCore::DriverCore(const VdiCommon::WtsEntry& entry)
        : m_log(ZevLogV2::RootNode(), "DriverCore"), m_adapter(entry), m_clientObjects(m_log), m_locked(m_log)
    {
        m_log.Add(*ZevLogV2::g_info, "DriverCore");
    }

    DriverCore::~DriverCore()
    {
        // Close the door to the host first: nothing may reach a driver that
        // is being taken apart.
        {
            Lock lock(m_lock);
            m_locked.channelHandle = 0;
        }
        m_recvRoom.notify_all();
        m_adapter.Detach();
        // The client objects go while the send list is whole: they settle
        // their sends from it (AbandonWrites). What is left afterwards only
        // waited for the host.
        m_clientObjects.ExitCleanup();
        Lock lock(m_lock);
        m_locked.sendQueue.Clear();
        m_locked.receive.Reset();
    }

    void DriverCore::AssertHeld(const Lock& lock) const
    {
        ESS_ASSERT(lock.owns_lock() && lock.mutex() == &m_lock);
    }

    DriverCore::Lock DriverCore::TakeLock()
    {
        return Lock(m_lock);
    }

    void DriverCore::Register()
    {
        const auto [code, initHandle] = m_adapter.InitChannel(
            c_driverChannelName, [this](void* handle, UINT event, void* data, UINT dataLength) {
                ConnectionEventProcImpl(handle, event, data, dataLength);
            });
        if (code != libVMware::CHANNEL_RC_OK)
        {
            ESS_THROW(ESS::Exception, ESS::ToWide(fmt::format("CreateDriver VirtualChannelInit '{}' failed: {}",
                                                              c_driverChannelName, code)));
        }
        {
            Lock lock(m_lock);
            m_locked.initHandle = initHandle;
        }
        m_log.Add(*ZevLogV2::g_info, "CreateDriver VirtualChannelInit '{}' OK", c_driverChannelName);
    }

    void DriverCore::AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object)
    {
        m_clientObjects.Add(std::move(object));
    }

    void DriverCore::ClientObjectsAtExit()
    {
        m_clientObjects.ExitCleanup();
    }

    std::unique_ptr<VdiCommon::ILowLevelTransport> DriverCore::CreateLowLevelTransport(
        ZevLogV2::Log& log, VdiCommon::ILowLevelTransportEvents& events)
    {
        auto transport = std::make_unique<DriverLowLevelTransport>(*this, log, events);
        Lock lock(m_lock);
        m_locked.transport = transport.get();
        transport->KnowChannel(lock, m_locked.sendQueue.Channel());
        return transport;
    }

    // --- Host threads ---------------------------------------------------------

    void DriverCore::ConnectionEventProcImpl(void* initHandle, UINT event, void* data, UINT dataLength)
    {
        {
            Lock lock(m_lock);
            if (!m_locked.initHandle || *m_locked.initHandle != initHandle)
            {
                return;
            }
        }
        switch (event)
        {
        case libVMware::CHANNEL_EVENT_INITIALIZED:
            m_log.Add(*ZevLogV2::g_info, "ConnectionEventProc Remote side initialized");
            break;
        case libVMware::CHANNEL_EVENT_CONNECTED:
            OnChannelConnected(initHandle, data, dataLength);
            break;
        case libVMware::CHANNEL_EVENT_DISCONNECTED:
            OnChannelDisconnected();
            break;
        case libVMware::CHANNEL_EVENT_TERMINATED:
            m_log.Add(*ZevLogV2::g_info, "ConnectionEventProc The client has been terminated");
            break;
        default:
            m_log.Add(*ZevLogV2::g_info, "ConnectionEventProc eventType: {}", event);
            break;
        }
    }

    void DriverCore::OnChannelConnected(void* initHandle, const void* data, UINT dataLength)
    {
        {
            Lock lock(m_lock);
            if (m_locked.channelHandle != 0)
            {
                m_log.Add(*ZevLogV2::g_warning, "ConnectionEventProc connected while '{}' is open, ignored",
                          c_driverChannelName);
                return;
            }
        }
        const auto [code, openHandle] = m_adapter.OpenChannel(
            initHandle, c_driverChannelName,
            [this](UINT handle, UINT event, void* chunk, UINT length, UINT total, UINT flags) {
                ChannelEventProcImpl(handle, event, chunk, length, total, flags);
            });
        if (code != libVMware::CHANNEL_RC_OK)
        {
            m_log.Add(*ZevLogV2::g_error, "ConnectionEventProc VirtualChannelOpen '{}' failed: {}",
                      c_driverChannelName, code);
            return;
        }
        // The server name, read no further than the length the host gives.
        const char* name = static_cast<const char*>(data);
        const std::string server = name == nullptr ? std::string() : std::string(name, strnlen(name, dataLength));

        Lock lock(m_lock);
        m_locked.channelHandle = openHandle;
        m_log.Add(*ZevLogV2::g_info, "ConnectionEventProc VirtualChannelOpen '{}' OK, server: {}",
                  c_driverChannelName, server);
        // Writes made while no channel was open, or on an earlier one, are
        // over: their senders hear Failed before they hear of the new channel.
        Answer(lock, m_locked.sendQueue.ChannelOpened(), SendDataRes::Failed);
        ReportRoom(lock);
        PostConnection(lock, m_locked.channelHandle != 0);
    }

    void DriverCore::OnChannelDisconnected()
    {
        m_log.Add(*ZevLogV2::g_info, "ConnectionEventProc Disconnected");
        {
            Lock lock(m_lock);
            m_locked.channelHandle = 0;
            m_locked.receive.Reset();
            PostConnection(lock, false);
            if (!m_locked.sendQueue.Empty())
            {
                m_log.Add(*ZevLogV2::g_warning, "Send data list isn't empty");
            }
            // Every packet taken and not answered yet is answered once; the
            // host's late answers for this channel are ignored. One the host
            // holds without an answer may have reached the desktop: it counts
            // as written ("Ok"), never as lost; so does one it completed.
            // One it cancelled (its answer may not have been delivered yet)
            // and those it never got are "Failed". The one being written is
            // answered by its writer, from the host's answer.
            // The answers wait in the transport's outbox, so that a client
            // that settles as it goes (below) still hears them.
            Answer(lock, m_locked.sendQueue.ChannelLost());
            m_locked.hostRefusing = false;
            ReportRoom(lock);
        }
        m_recvRoom.notify_all();
        m_clientObjects.Clear();
    }

    void DriverCore::ChannelEventProcImpl(UINT openHandle, UINT event, void* data, UINT dataLength,
                                          UINT totalLength, UINT flags)
    {
        Lock lock(m_lock);
        if (event == libVMware::CHANNEL_EVENT_DATA_RECEIVED && openHandle == m_locked.channelHandle)
        {
            AwaitRecvRoom(lock);
        }
        if (m_locked.channelHandle == 0 || openHandle != m_locked.channelHandle)
        {
            return;
        }
        switch (event)
        {
        case libVMware::CHANNEL_EVENT_WRITE_COMPLETE:
        case libVMware::CHANNEL_EVENT_WRITE_CANCELLED:
            OnWriteResult(lock, event, data);
            break;
        case libVMware::CHANNEL_EVENT_DATA_RECEIVED:
            OnDataReceived(lock, data, dataLength, totalLength, flags);
            break;
        default:
            break;
        }
    }

    // The host's answer is recorded on its entry here, under the lock, so
    // that a disconnection that comes before the transport's thread has
    // delivered it answers from it; the transport's thread delivers it.
    // Only a result that finds no transport is delivered here.
    void DriverCore::OnWriteResult(const Lock& lock, UINT event, void* data)
    {
        AssertHeld(lock);
        m_locked.sendQueue.Report(data, WriteResult(event));
        if (m_locked.transport == nullptr)
        {
            m_log.Add(*ZevLogV2::g_warning, "Data sending result without initializing");
            // The host is done with the packet's bytes; its sender, when it
            // is still there, hears of it.
            if (const std::optional<SendQueue::Owed> owed = m_locked.sendQueue.Complete(data))
            {
                Answer(lock, *owed);
            }
        }
        else if (data == nullptr)
        {
            m_log.Add(*ZevLogV2::g_warning, "OnWriteCompleted pUserData is empty");
        }
        else
        {
            m_locked.transport->PostWriteResult(lock, data);
        }
    }

    void DriverCore::OnDataReceived(const Lock& lock, void* data, UINT dataLength, UINT totalLength, UINT flags)
    {
        AssertHeld(lock);
        if (m_locked.transport == nullptr)
        {
            m_log.Add(*ZevLogV2::g_warning, "Data received but there wasn't initializing, ignore the data");
            m_locked.receive.Reset();
        }
        else if (const Utils::ByteArray packet = m_locked.receive.Add(data, dataLength, totalLength, flags);
                 !packet.IsNull())
        {
            m_locked.transport->PostData(lock, packet);
        }
    }

    // A host thread with data waits here while the client holds the wait
    // mark's worth (RecvBacklog.h): the host then stops reading the
    // desktop's stream, which holds the desktop back. The lock is released
    // while it waits. The wait ends when the backlog is below its mark, when
    // the channel or the transport goes, after c_recvHeldLongest (its packet
    // goes through, and the next host call waits again), or once nothing has
    // moved towards the local application for c_recvReadNothingLimit: then
    // the host thread goes on (one warning line for each such silence), and
    // so do the next ones until something moves again. A host that delivers
    // on the client's own thread never waits for itself.
    //
    // The waiter announces itself (m_recvWaiters) before it reads the
    // backlog; the transport's thread changes the backlog before it reads
    // the announcement (RecvHandedOn). Both are sequentially consistent, so
    // they cannot both miss each other.
    void DriverCore::AwaitRecvRoom(Lock& lock)
    {
        AssertHeld(lock);
        DriverLowLevelTransport* const transport = m_locked.transport;
        if (transport == nullptr || transport->getMsgThread().InCurrentThreadContext())
        {
            return;
        }
        const UINT channel = m_locked.channelHandle;
        const auto over = [&] {
            return m_locked.transport != transport || m_locked.channelHandle != channel ||
                   !transport->RecvAboveWaitMark(lock);
        };
        ++m_recvWaiters;
        const RecvBacklog::Clock::time_point held = RecvBacklog::Clock::now();
        while (!over())
        {
            const RecvBacklog::Clock::time_point since = transport->RecvLastProgress(lock);
            const RecvBacklog::Clock::time_point now = RecvBacklog::Clock::now();
            if (now - held >= RoadBounds::c_recvHeldLongest)
            {
                break;
            }
            if (now - since >= RoadBounds::c_recvReadNothingLimit)
            {
                if (std::exchange(m_locked.recvSilenceLogged, since) != since)
                {
                    m_log.Add(*ZevLogV2::g_warning,
                              "Received data: the local application has read nothing for {} ms, the host's data "
                              "is taken without waiting until it reads again",
                              RoadBounds::c_recvReadNothingLimit.count());
                }
                break;
            }
            m_recvRoom.wait_until(
                lock, std::min(since + RoadBounds::c_recvReadNothingLimit, held + RoadBounds::c_recvHeldLongest));
        }
        --m_recvWaiters;
    }

    // --- The transport's thread ---------------------------------------------

    // The session transport asks before it hands over the pieces of one
    // packet; a refusal begins (or continues) an episode that ends with one
    // OnSendRoom. A transport that is not registered has nothing to queue
    // with: it may send, and hears Failed.
    bool DriverCore::CanSend(const DriverLowLevelTransport& transport, std::size_t packets)
    {
        Lock lock(m_lock);
        if (m_locked.transport != &transport || m_locked.sendQueue.Reserve(packets))
        {
            return true;
        }
        NoteRefusal(lock, packets);
        return false;
    }

    void DriverCore::SendPacket(DriverLowLevelTransport& transport, const Utils::ByteArray& data,
                                const VdiCommon::SendResFn& callback)
    {
        ESS_ASSERT(!data.IsNull() && !data.IsEmpty());
        ESS_ASSERT(callback != 0);
        ESS_ASSERT(data.Size() <= Shared::Constants::c_defaultBufferLength);
        const SendQueue::Sender sender{&transport, callback};
        {
            Lock lock(m_lock);
            if (m_locked.transport != &transport)
            {
                // Nothing to write with: the sender still gets its one result.
                Answer(lock, sender, SendDataRes::Failed);
                return;
            }
            if (transport.InGap(lock) ||
                (m_locked.channelHandle != 0 && transport.KnownChannel(lock) != m_locked.sendQueue.Channel()))
            {
                // Behind a write refused for good that its sender has not
                // heard of, or on a channel it has not heard of (its session
                // is of one that is gone): the peer's session would drop it.
                Answer(lock, sender, SendDataRes::Failed);
                return;
            }
            if (!m_locked.sendQueue.Push(data, sender))
            {
                // Beyond the room: not taken, nothing written.
                NoteRefusal(lock, 1);
                Answer(lock, sender, SendDataRes::TryLater);
                return;
            }
            if (m_locked.sendQueue.Size() > Shared::Constants::c_llThresholdSimultaneousSendItems &&
                !g_sendListWarned.exchange(true))
            {
                m_log.Add(*ZevLogV2::g_warning, "List to send size > {}",
                          Shared::Constants::c_llThresholdSimultaneousSendItems);
            }
        }
        WriteQueued(transport);
    }

    // Only the transport's thread writes, one packet at a time and in order,
    // each on its own channel. The host is called without the lock (it may
    // answer, or drop the channel, from inside the write), on a copy of the
    // packet taken under the lock: meanwhile a host thread may move the
    // entry, but never answers or removes the entry being written. When its
    // channel ended meanwhile, the host's own answer decides: taken, it is
    // "Ok"; refused, for now or for good, it is "Failed" and never made
    // again. (A host that reopens the channel under the same handle before
    // the write reaches it cannot be told apart.)
    void DriverCore::WriteQueued(DriverLowLevelTransport& transport)
    {
        for (;;)
        {
            Utils::ByteArray packet;
            void* initHandle = nullptr;
            UINT channelHandle = 0;
            {
                Lock lock(m_lock);
                if (m_locked.transport != &transport)
                {
                    return;
                }
                const SendQueue::Entry* entry = m_locked.sendQueue.StartWrite();
                if (entry == nullptr)
                {
                    // Everything queued is written: a refusal episode of the host is over.
                    m_locked.hostRefusing = m_locked.hostRefusing && m_locked.sendQueue.Held();
                    return;
                }
                packet = entry->packet;
                initHandle = m_locked.initHandle.value_or(nullptr);
                channelHandle = m_locked.channelHandle;
            }

            // The host reads the bytes from the copy, which shares them with
            // the list's entry (read only: a write access would make this
            // copy its own); their address is the write's user data.
            void* bytes = const_cast<Platform::byte*>(std::as_const(packet).Data());
            const UINT code =
                m_adapter.WriteToChannel(initHandle, channelHandle, bytes, static_cast<UINT>(packet.Size()));

            Lock lock(m_lock);
            if (code == libVMware::CHANNEL_RC_OK)
            {
                Answer(lock, m_locked.sendQueue.Written());
                continue;
            }
            const bool refusedForNow = IsWriteRefusedForNow(code);
            if (refusedForNow && m_locked.sendQueue.WritingOnItsChannel())
            {
                m_locked.sendQueue.Refused();
                if (!std::exchange(m_locked.hostRefusing, true))
                {
                    m_log.Add(*ZevLogV2::g_warning,
                              "VirtualChannelWrite to channel '{}' handle '{}' refused '{}' for now, "
                              "written again later",
                              c_driverChannelName, channelHandle, code);
                }
                lock.unlock();
                transport.RetryWritesLater();
                return;
            }
            if (!refusedForNow)
            {
                m_log.Add(*ZevLogV2::g_error, "VirtualChannelWrite to channel '{}' handle '{}' failed '{}'",
                          c_driverChannelName, channelHandle, code);
            }
            const bool gap = !refusedForNow && m_locked.sendQueue.WritingOnItsChannel();
            Answer(lock, m_locked.sendQueue.Drop(), SendDataRes::Failed);
            if (gap)
            {
                // The peer's session drops whatever of this sender follows
                // the refused packet on this channel: nothing more of it is
                // written until it has heard.
                Answer(lock, m_locked.sendQueue.DropQueued(&transport), SendDataRes::Failed);
                transport.OpenGap(lock);
            }
            ReportRoom(lock);
        }
    }

    void DriverCore::RetryWrites(DriverLowLevelTransport& transport)
    {
        {
            Lock lock(m_lock);
            if (!m_locked.sendQueue.Release())
            {
                return;
            }
        }
        WriteQueued(transport);
    }

    void DriverCore::OnPacketWriteResult(DriverLowLevelTransport& transport, const void* userData)
    {
        bool retry = false;
        {
            Lock lock(m_lock);
            const std::optional<SendQueue::Owed> owed = m_locked.sendQueue.Complete(userData);
            if (!owed)
            {
                transport.Log().Add(*ZevLogV2::g_warning, "OnPacketWriteResult cannot find SendData");
                return;
            }
            Answer(lock, *owed);
            ReportRoom(lock);
            // The host made room: a held write goes now rather than at its timer.
            retry = m_locked.sendQueue.Release();
        }
        if (retry)
        {
            WriteQueued(transport);
        }
    }

    // Taking the lock before the notification means a waiter is either
    // inside its wait, or has not yet checked the backlog and will see it
    // below the mark.
    void DriverCore::RecvHandedOn(bool aboveWaitMark)
    {
        if (aboveWaitMark || m_recvWaiters.load() == 0)
        {
            return;
        }
        {
            Lock lock(m_lock);
        }
        m_recvRoom.notify_all();
    }

    RecvBacklog::Figures DriverCore::EndRecvOverflow(DriverLowLevelTransport& transport)
    {
        Lock lock(m_lock);
        const RecvBacklog::Figures dropped = transport.EndRecvOverflow(lock);
        m_recvRoom.notify_all();
        return dropped;
    }

    void DriverCore::Start()
    {
        Lock lock(m_lock);
        if (m_locked.channelHandle != 0 && m_locked.transport != nullptr)
        {
            m_locked.transport->PostConnection(lock, true, m_locked.sendQueue.Channel());
        }
    }

    void DriverCore::AbandonWrites(const Lock& lock, DriverLowLevelTransport& transport)
    {
        AssertHeld(lock);
        Answer(lock, m_locked.sendQueue.Abandon(&transport));
        ReportRoom(lock);
    }

    void DriverCore::Unregister(const DriverLowLevelTransport& transport)
    {
        Lock lock(m_lock);
        if (m_locked.transport == &transport)
        {
            m_locked.transport = nullptr;
            m_locked.sendQueue.EndFlow();
            m_locked.hostRefusing = false;
            m_recvRoom.notify_all();
        }
        if (!m_locked.sendQueue.Empty())
        {
            m_log.Add(*ZevLogV2::g_warning, "Send data list isn't empty");
        }
        // The host may still read the bytes of the written entries; only
        // their way back to the transport goes. A transport that settled
        // (AbandonWrites) has nothing queued left.
        if (const std::size_t dropped = m_locked.sendQueue.SenderGone(&transport); dropped > 0)
        {
            m_log.Add(*ZevLogV2::g_warning,
                      "Send list: {} packets of the transport that goes were never written, dropped unanswered",
                      dropped);
        }
    }

    // --- Any thread, under the lock --------------------------------------------

    void DriverCore::PostConnection(const Lock& lock, bool connected)
    {
        AssertHeld(lock);
        if (m_locked.transport == nullptr)
        {
            m_log.Add(*ZevLogV2::g_info, "Connection happened before listener connected");
            return;
        }
        m_locked.transport->PostConnection(lock, connected, m_locked.sendQueue.Channel());
    }

    void DriverCore::NoteRefusal(const Lock& lock, std::size_t packets)
    {
        AssertHeld(lock);
        if (m_locked.sendQueue.NoteNoRoom(packets))
        {
            m_log.Add(*ZevLogV2::g_error, "SendPacket cannot send packet, ll queue is full");
        }
    }

    void DriverCore::ReportRoom(const Lock& lock)
    {
        AssertHeld(lock);
        if (m_locked.sendQueue.TakeRoomAgain() && m_locked.transport != nullptr)
        {
            m_locked.transport->PostSendRoom(lock);
        }
    }

    // A sender's transport is alive while the lock is held: its
    // unregistration empties its senders in the list.
    void DriverCore::Answer(const Lock& lock, const SendQueue::Sender& sender, SendDataRes result)
    {
        AssertHeld(lock);
        if (sender.Waiting())
        {
            sender.transport->PostResult(lock, sender.callback, result);
        }
    }

    void DriverCore::Answer(const Lock& lock, const SendQueue::Senders& senders, SendDataRes result)
    {
        for (const SendQueue::Sender& sender : senders)
        {
            Answer(lock, sender, result);
        }
    }

    void DriverCore::Answer(const Lock& lock, const SendQueue::Owed& owed)
    {
        Answer(lock, owed.sender, owed.result);
    }

    void DriverCore::Answer(const Lock& lock, const SendQueue::Settled& settled)
    {
        for (const SendQueue::Owed& owed : settled)
        {
            Answer(lock, owed);
        }
    }
}
