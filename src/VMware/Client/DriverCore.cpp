#include "VMware/Client/DriverCore.h"

#include "ESS/Exceptions.h"
#include "VMware/Client/ChunkAssembler.h"
#include "VMware/Client/ClientObjects.h"
#include "VMware/Client/RecvBacklog.h"
#include "VMware/Client/SendQueue.h"
#include "VMware/Client/WtsEntryAdapter.h"
#include "VMware/Shared/Constants.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

namespace VMware::Client
{
    namespace
    {
        using libVMware::UINT;
        using VdiCommon::SendDataRes;
        namespace Constants = Shared::Constants;

        const std::string c_channelName = Constants::c_virtualChannelName;

        // The warning about a long send list is written once per process.
        std::atomic<bool> g_sendListWarned{false};

        // A write the host refused only for now: made again later.
        bool IsWriteRefusedForNow(UINT code)
        {
            return code == libVMware::CHANNEL_RC_NO_BUFFER || code == libVMware::CHANNEL_RC_NO_MEMORY;
        }
    }

    class DriverCore
    {
    public:
        class LowLevelTransport;

        explicit DriverCore(const VdiCommon::WtsEntry& entry);
        ~DriverCore();

        // Registers the channel; a refusal is thrown as an ESS::Exception.
        void Register();

        void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object) { m_clientObjects.Add(std::move(object)); }

        // At process exit: the objects that no disconnection destroyed.
        void ClientObjectsAtExit() { m_clientObjects.ExitCleanup(); }

        std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(
            ZevLogV2::Log& log, VdiCommon::ILowLevelTransportEvents& events);

    private:
        // Host threads.
        void ConnectionEventProcImpl(void* initHandle, UINT event, void* data, UINT dataLength);
        void ChannelEventProcImpl(UINT openHandle, UINT event, void* data, UINT dataLength, UINT totalLength,
                                  UINT flags);
        void OnChannelConnected(void* initHandle, const void* data, UINT dataLength);
        void OnChannelDisconnected();
        void PostConnectionLocked(bool connected);
        void AwaitRecvRoomLocked(std::unique_lock<std::mutex>& lock);

        // The transport's thread.
        bool CanSend(const LowLevelTransport& transport, std::size_t packets);
        void SendPacket(LowLevelTransport& transport, const Utils::ByteArray& data,
                        const VdiCommon::SendResFn& callback);
        void WriteQueued(LowLevelTransport& transport);
        void RetryWrites(LowLevelTransport& transport);
        void OnPacketWriteResult(LowLevelTransport& transport, UINT event, const void* userData);
        RecvBacklog::Figures EndRecvOverflow(LowLevelTransport& transport);
        void RecvHandedOn(const LowLevelTransport& transport);
        void Start();
        void Unregister(const LowLevelTransport& transport);

        // Any thread, under the lock.
        void NoteRefusalLocked(std::size_t packets);
        void ReportRoomLocked();
        static void FailLocked(const SendQueue::Results& results);

        ZevLogV2::Log m_log;
        VdiCommon::WtsEntryAdapter m_adapter;
        ClientObjects m_clientObjects;

        std::mutex m_mutex;                     // guards everything below
        std::optional<void*> m_initHandle;      // known once the registration returned
        UINT m_channelHandle = 0;               // 0 while the channel is not open
        LowLevelTransport* m_transport = nullptr;
        ChunkAssembler m_receive;
        SendQueue m_sendQueue;
        bool m_hostRefusing = false;            // the host refuses writes for now (logged once)
        // Host threads waiting for the client's backlog to shrink
        // (AwaitRecvRoomLocked), and the last progress whose silence was logged.
        std::condition_variable m_recvRoom;
        std::atomic<int> m_recvWaiters{0};
        RecvBacklog::Clock::time_point m_recvSilenceLogged;
    };

    // The packet channel handed to the session transport. It belongs to the
    // message thread on which it is made; everything the driver reports
    // reaches its events there, as posted messages. Its destruction
    // unregisters it under the driver's lock first, so no host thread posts
    // to it afterwards, and then drops what was posted and its retry timer
    // (both belong to its thread): no callback runs once it is gone.
    class DriverCore::LowLevelTransport : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
    {
    public:
        LowLevelTransport(DriverCore& driver, ZevLogV2::Log& parent, VdiCommon::ILowLevelTransportEvents& events)
            : m_driver(driver), m_log(parent, "LowLevelTransport"), m_events(events), m_retryTimer(getMsgThread())
        {
        }

        ~LowLevelTransport() override { m_driver.Unregister(*this); }

        void SendPacket(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result) override
        {
            m_driver.SendPacket(*this, packet, result);
        }

        bool CanSend(std::size_t packets) const override { return m_driver.CanSend(*this, packets); }

        void Start() override { m_driver.Start(); }

        // The host cannot be paused: the pause only changes what the backlog counts.
        void PauseRecv(bool paused) override
        {
            m_backlog.Pause(paused);
            m_driver.RecvHandedOn(*this);
        }

        void RecvPassedOn(std::size_t packets) override
        {
            m_backlog.PassedOn(packets);
            m_driver.RecvHandedOn(*this);
        }

        // On this thread: the held writes are tried again a little later.
        void RetryWritesLater()
        {
            m_retryTimer.Start([this] { m_driver.RetryWrites(*this); }, Constants::c_llWriteRetryMs, false);
        }

        // From any thread, under the driver's lock.
        void PostConnection(bool connected)
        {
            PutFunctor([this, connected] {
                m_events.OnConnected(connected, connected ? Constants::c_defaultBufferLength : 0);
            });
        }
        void PostData(const Utils::ByteArray& packet)
        {
            switch (m_backlog.Arrived(packet.Size()))
            {
            case RecvBacklog::Arrival::Post:
                PutFunctor([this, packet] {
                    const bool handOn = m_backlog.Taken(packet.Size());
                    m_driver.RecvHandedOn(*this);
                    if (handOn)
                    {
                        m_events.OnDataRecv(packet);
                    }
                });
                break;
            case RecvBacklog::Arrival::Drop:
                break;
            case RecvBacklog::Arrival::Overflow:
                PutFunctor([this] { ResetSession(); });
                break;
            }
        }
        void PostWriteResult(UINT event, const void* userData)
        {
            PutFunctor([this, event, userData] { m_driver.OnPacketWriteResult(*this, event, userData); });
        }
        void PostSendRoom()
        {
            PutFunctor([this] { m_events.OnSendRoom(); });
        }

        // The wrapper of a sender's callback: whenever it is called, the
        // result reaches the callback in a further message on this thread.
        VdiCommon::SendResFn Wrap(const VdiCommon::SendResFn& callback)
        {
            return [this, callback](const SendDataRes& res) { PutFunctor([callback, res] { callback(res); }); };
        }

        const ZevLogV2::Log& Log() const { return m_log; }
        RecvBacklog& Backlog() { return m_backlog; }
        const RecvBacklog& Backlog() const { return m_backlog; }

    private:
        // Runs after every packet posted before the overflow: none of them
        // was handed on, and the session transport drops what it holds.
        void ResetSession()
        {
            const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(RecvBacklog::Clock::now() -
                                                                                       m_backlog.LastProgress());
            const RecvBacklog::Figures dropped = m_driver.EndRecvOverflow(*this);
            m_log.Add(*ZevLogV2::g_error,
                      "Received data beyond the bound of {} packets or {} bytes held, the local application read "
                      "nothing for {} ms: {} packets ({} bytes) dropped, the session is reset",
                      m_backlog.Bound().packets, m_backlog.Bound().bytes, silence.count(), dropped.packets,
                      dropped.bytes);
            m_events.OnRecvOverflow();
        }

        DriverCore& m_driver;
        ZevLogV2::Log m_log;
        VdiCommon::ILowLevelTransportEvents& m_events;
        iCore::MsgTimerEx m_retryTimer;
        RecvBacklog m_backlog;
    };

    DriverCore::DriverCore(const VdiCommon::WtsEntry& entry)
        : m_log(ZevLogV2::RootNode(), "DriverCore"), m_adapter(entry), m_clientObjects(m_log), m_receive(m_log)
    {
        m_log.Add(*ZevLogV2::g_info, "DriverCore");
    }

    DriverCore::~DriverCore()
    {
        // Close the door to the host first: nothing may reach a driver that
        // is being taken apart.
        {
            std::lock_guard lock(m_mutex);
            m_channelHandle = 0;
        }
        m_recvRoom.notify_all();
        m_adapter.Detach();
        {
            std::lock_guard lock(m_mutex);
            m_sendQueue.Clear();
            m_receive.Reset();
        }
        m_clientObjects.ExitCleanup();
    }

    void DriverCore::Register()
    {
        const auto [code, initHandle] = m_adapter.InitChannel(
            c_channelName, [this](void* handle, UINT event, void* data, UINT dataLength) {
                ConnectionEventProcImpl(handle, event, data, dataLength);
            });
        if (code != libVMware::CHANNEL_RC_OK)
        {
            ESS_THROW(ESS::Exception,
                      ESS::ToWide(fmt::format("CreateDriver VirtualChannelInit '{}' failed: {}", c_channelName, code)));
        }
        {
            std::lock_guard lock(m_mutex);
            m_initHandle = initHandle;
        }
        m_log.Add(*ZevLogV2::g_info, "CreateDriver VirtualChannelInit '{}' OK", c_channelName);
    }

    std::unique_ptr<VdiCommon::ILowLevelTransport> DriverCore::CreateLowLevelTransport(
        ZevLogV2::Log& log, VdiCommon::ILowLevelTransportEvents& events)
    {
        auto transport = std::make_unique<LowLevelTransport>(*this, log, events);
        std::lock_guard lock(m_mutex);
        m_transport = transport.get();
        return transport;
    }

    void DriverCore::ConnectionEventProcImpl(void* initHandle, UINT event, void* data, UINT dataLength)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_initHandle || *m_initHandle != initHandle)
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
            std::lock_guard lock(m_mutex);
            if (m_channelHandle != 0)
            {
                m_log.Add(*ZevLogV2::g_warning, "ConnectionEventProc connected while '{}' is open, ignored",
                          c_channelName);
                return;
            }
        }
        const auto [code, openHandle] = m_adapter.OpenChannel(
            initHandle, c_channelName,
            [this](UINT handle, UINT event, void* chunk, UINT length, UINT total, UINT flags) {
                ChannelEventProcImpl(handle, event, chunk, length, total, flags);
            });
        if (code != libVMware::CHANNEL_RC_OK)
        {
            m_log.Add(*ZevLogV2::g_error, "ConnectionEventProc VirtualChannelOpen '{}' failed: {}", c_channelName,
                      code);
            return;
        }
        // The server name, read no further than the length the host gives.
        const char* name = static_cast<const char*>(data);
        const std::string server = name == nullptr ? std::string() : std::string(name, strnlen(name, dataLength));

        std::lock_guard lock(m_mutex);
        m_channelHandle = openHandle;
        m_log.Add(*ZevLogV2::g_info, "ConnectionEventProc VirtualChannelOpen '{}' OK, server: {}", c_channelName,
                  server);
        // Writes made while no channel was open are over: their senders hear
        // Failed before they hear of the new channel.
        FailLocked(m_sendQueue.ChannelOpened());
        ReportRoomLocked();
        PostConnectionLocked(m_channelHandle != 0);
    }

    void DriverCore::OnChannelDisconnected()
    {
        m_log.Add(*ZevLogV2::g_info, "ConnectionEventProc Disconnected");
        {
            std::lock_guard lock(m_mutex);
            m_channelHandle = 0;
            m_receive.Reset();
            PostConnectionLocked(false);
            if (!m_sendQueue.Empty())
            {
                m_log.Add(*ZevLogV2::g_warning, "Send data list isn't empty");
            }
            // Every packet taken and not answered yet is answered once; the
            // host's late answers for this channel are ignored. One the host
            // has may have reached the desktop: it counts as written ("Ok"),
            // never as lost. Those it never got are "Failed".
            const SendQueue::LostResults lost = m_sendQueue.ChannelLost();
            for (const VdiCommon::SendResFn& result : lost.withHost)
            {
                result(SendDataRes::Ok);
            }
            FailLocked(lost.notWritten);
            m_hostRefusing = false;
            ReportRoomLocked();
        }
        m_recvRoom.notify_all();
        m_clientObjects.Clear();
    }

    void DriverCore::PostConnectionLocked(bool connected)
    {
        if (m_transport == nullptr)
        {
            m_log.Add(*ZevLogV2::g_info, "Connection happened before listener connected");
            return;
        }
        m_transport->PostConnection(connected);
    }

    void DriverCore::ChannelEventProcImpl(UINT openHandle, UINT event, void* data, UINT dataLength,
                                          UINT totalLength, UINT flags)
    {
        std::unique_lock lock(m_mutex);
        if (event == libVMware::CHANNEL_EVENT_DATA_RECEIVED && openHandle == m_channelHandle)
        {
            AwaitRecvRoomLocked(lock);
        }
        if (m_channelHandle == 0 || openHandle != m_channelHandle)
        {
            return;
        }
        switch (event)
        {
        case libVMware::CHANNEL_EVENT_WRITE_COMPLETE:
        case libVMware::CHANNEL_EVENT_WRITE_CANCELLED:
            if (m_transport == nullptr)
            {
                m_log.Add(*ZevLogV2::g_warning, "Data sending result without initializing");
                // The packet's sender is gone: the host is done with its bytes.
                m_sendQueue.Complete(data);
            }
            else if (data == nullptr)
            {
                m_log.Add(*ZevLogV2::g_warning, "OnWriteCompleted pUserData is empty");
            }
            else
            {
                m_transport->PostWriteResult(event, data);
            }
            break;
        case libVMware::CHANNEL_EVENT_DATA_RECEIVED:
            if (m_transport == nullptr)
            {
                m_log.Add(*ZevLogV2::g_warning, "Data received but there wasn't initializing, ignore the data");
                m_receive.Reset();
            }
            else if (const Utils::ByteArray packet = m_receive.Add(data, dataLength, totalLength, flags);
                     !packet.IsNull())
            {
                m_transport->PostData(packet);
            }
            break;
        default:
            break;
        }
    }

    // The session transport asks before it hands over the pieces of one
    // packet; a refusal begins (or continues) an episode that ends with one
    // OnSendRoom. A transport that is not registered has nothing to queue
    // with: it may send, and hears Failed.
    bool DriverCore::CanSend(const LowLevelTransport& transport, std::size_t packets)
    {
        std::lock_guard lock(m_mutex);
        if (m_transport != &transport || m_sendQueue.Reserve(packets))
        {
            return true;
        }
        NoteRefusalLocked(packets);
        return false;
    }

    void DriverCore::SendPacket(LowLevelTransport& transport, const Utils::ByteArray& data,
                                const VdiCommon::SendResFn& callback)
    {
        ESS_ASSERT(!data.IsNull() && !data.IsEmpty());
        ESS_ASSERT(callback != 0);
        ESS_ASSERT(data.Size() <= Shared::Constants::c_defaultBufferLength);
        const VdiCommon::SendResFn wrapper = transport.Wrap(callback);
        {
            std::unique_lock lock(m_mutex);
            if (m_transport != &transport)
            {
                // Nothing to write with: the sender still gets its one result.
                lock.unlock();
                wrapper(SendDataRes::Failed);
                return;
            }
            m_transport->getMsgThread().AssertContext();
            if (!m_sendQueue.Push(data, wrapper, &transport))
            {
                // Beyond the room: not taken, nothing written.
                NoteRefusalLocked(1);
                lock.unlock();
                wrapper(SendDataRes::TryLater);
                return;
            }
            if (m_sendQueue.Size() > Constants::c_llThresholdSimultaneousSendItems &&
                !g_sendListWarned.exchange(true))
            {
                m_log.Add(*ZevLogV2::g_warning, "List to send size > {}",
                          Constants::c_llThresholdSimultaneousSendItems);
            }
        }
        WriteQueued(transport);
    }

    // Only the transport's thread writes, one packet at a time and in order.
    // The host is called without the lock (it may answer from inside the
    // write); meanwhile a host thread may answer the entry's sender (the
    // channel was lost) but never removes the entry being written.
    void DriverCore::WriteQueued(LowLevelTransport& transport)
    {
        for (;;)
        {
            Utils::ByteArray packet;
            void* initHandle = nullptr;
            UINT channelHandle = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_transport != &transport)
                {
                    return;
                }
                const SendQueue::Entry* entry = m_sendQueue.StartWrite();
                if (entry == nullptr)
                {
                    // Everything queued is written: a refusal episode of the host is over.
                    m_hostRefusing = m_hostRefusing && m_sendQueue.Held();
                    return;
                }
                packet = entry->packet;
                initHandle = m_initHandle.value_or(nullptr);
                channelHandle = m_channelHandle;
            }

            // The host reads the bytes from the list's copy, which shares
            // them (read only: a write access would make this copy its own);
            // their address is the write's user data.
            void* bytes = const_cast<Platform::byte*>(std::as_const(packet).Data());
            const UINT code =
                m_adapter.WriteToChannel(initHandle, channelHandle, bytes, static_cast<UINT>(packet.Size()));

            std::unique_lock lock(m_mutex);
            if (code == libVMware::CHANNEL_RC_OK)
            {
                m_sendQueue.Written();
                continue;
            }
            if (IsWriteRefusedForNow(code))
            {
                m_sendQueue.Refused();
                if (!std::exchange(m_hostRefusing, true))
                {
                    m_log.Add(*ZevLogV2::g_warning,
                              "VirtualChannelWrite to channel '{}' handle '{}' refused '{}' for now, "
                              "written again later",
                              c_channelName, channelHandle, code);
                }
                lock.unlock();
                transport.RetryWritesLater();
                return;
            }
            m_log.Add(*ZevLogV2::g_error, "VirtualChannelWrite to channel '{}' handle '{}' failed '{}'", c_channelName,
                      channelHandle, code);
            const VdiCommon::SendResFn result = m_sendQueue.Drop();
            ReportRoomLocked();
            lock.unlock();
            if (result)
            {
                result(SendDataRes::Failed);
            }
        }
    }

    void DriverCore::RetryWrites(LowLevelTransport& transport)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_sendQueue.Release())
            {
                return;
            }
        }
        WriteQueued(transport);
    }

    void DriverCore::OnPacketWriteResult(LowLevelTransport& transport, UINT event, const void* userData)
    {
        bool retry = false;
        {
            std::lock_guard lock(m_mutex);
            const std::optional<VdiCommon::SendResFn> result = m_sendQueue.Complete(userData);
            if (!result)
            {
                transport.Log().Add(*ZevLogV2::g_warning, "OnPacketWriteResult cannot find SendData");
                return;
            }
            if (*result)
            {
                (*result)(event == libVMware::CHANNEL_EVENT_WRITE_COMPLETE ? SendDataRes::Ok
                                                                           : SendDataRes::RemoteNotReady);
            }
            ReportRoomLocked();
            // The host made room: a held write goes now rather than at its timer.
            retry = m_sendQueue.Release();
        }
        if (retry)
        {
            WriteQueued(transport);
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
    void DriverCore::AwaitRecvRoomLocked(std::unique_lock<std::mutex>& lock)
    {
        LowLevelTransport* const transport = m_transport;
        if (transport == nullptr || transport->getMsgThread().InCurrentThreadContext())
        {
            return;
        }
        RecvBacklog& backlog = transport->Backlog();
        const UINT channel = m_channelHandle;
        const auto over = [&] {
            return m_transport != transport || m_channelHandle != channel || !backlog.AboveWaitMark();
        };
        ++m_recvWaiters;
        const RecvBacklog::Clock::time_point held = RecvBacklog::Clock::now();
        while (!over())
        {
            const RecvBacklog::Clock::time_point since = backlog.LastProgress();
            const RecvBacklog::Clock::time_point now = RecvBacklog::Clock::now();
            if (now - held >= c_recvHeldLongest)
            {
                break;
            }
            if (now - since >= c_recvReadNothingLimit)
            {
                if (std::exchange(m_recvSilenceLogged, since) != since)
                {
                    m_log.Add(*ZevLogV2::g_warning,
                              "Received data: the local application has read nothing for {} ms, the host's data "
                              "is taken without waiting until it reads again",
                              c_recvReadNothingLimit.count());
                }
                break;
            }
            m_recvRoom.wait_until(lock, std::min(since + c_recvReadNothingLimit, held + c_recvHeldLongest));
        }
        --m_recvWaiters;
    }

    // The transport's thread, after its backlog may have shrunk: waiting
    // host threads are woken once it is below the mark. Taking the lock
    // before the notification means a waiter is either inside its wait, or
    // has not yet checked the backlog and will see it below the mark.
    void DriverCore::RecvHandedOn(const LowLevelTransport& transport)
    {
        if (m_recvWaiters.load() == 0 || transport.Backlog().AboveWaitMark())
        {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
        }
        m_recvRoom.notify_all();
    }

    RecvBacklog::Figures DriverCore::EndRecvOverflow(LowLevelTransport& transport)
    {
        std::lock_guard lock(m_mutex);
        const RecvBacklog::Figures dropped = transport.Backlog().EndOverflow();
        m_recvRoom.notify_all();
        return dropped;
    }

    void DriverCore::Start()
    {
        std::lock_guard lock(m_mutex);
        if (m_channelHandle != 0 && m_transport != nullptr)
        {
            m_transport->PostConnection(true);
        }
    }

    void DriverCore::Unregister(const LowLevelTransport& transport)
    {
        std::lock_guard lock(m_mutex);
        if (m_transport == &transport)
        {
            m_transport = nullptr;
            m_sendQueue.EndFlow();
            m_hostRefusing = false;
            m_recvRoom.notify_all();
        }
        if (!m_sendQueue.Empty())
        {
            m_log.Add(*ZevLogV2::g_warning, "Send data list isn't empty");
        }
        // The host may still read the bytes of the written entries; only
        // their way back to the transport goes.
        m_sendQueue.SenderGone(&transport);
    }

    void DriverCore::NoteRefusalLocked(std::size_t packets)
    {
        if (m_sendQueue.NoteRefusal(packets))
        {
            m_log.Add(*ZevLogV2::g_error, "SendPacket cannot send packet, ll queue is full");
        }
    }

    void DriverCore::ReportRoomLocked()
    {
        if (m_sendQueue.TakeRoomBack() && m_transport != nullptr)
        {
            m_transport->PostSendRoom();
        }
    }

    // The results are wrappers that only post to their transport, which is
    // registered while the lock is held (its unregistration empties them).
    void DriverCore::FailLocked(const SendQueue::Results& results)
    {
        for (const VdiCommon::SendResFn& result : results)
        {
            result(SendDataRes::Failed);
        }
    }

    namespace
    {
        // The process's one driver, destroyed at process exit.
        std::unique_ptr<DriverCore> g_core;
    }

    bool InitDriverInstance(const VdiCommon::WtsEntry& entry)
    {
        if (g_core)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_error, "InitDriverInstance refused: the driver exists already");
            return false;
        }
        auto core = std::make_unique<DriverCore>(entry);
        try
        {
            core->Register();
        }
        catch (const ESS::Exception& e)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_error, L"InitDriverInstance cannot create Core: {}", e.Msg());
            return false;
        }
        g_core = std::move(core);
        return true;
    }

    void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object)
    {
        ESS_ASSERT(g_core);
        g_core->AddClientObject(std::move(object));
        // The objects use process-wide objects of other modules that were
        // made before them and end at process exit in the reverse order of
        // their making; the driver itself was made first of all. So at exit
        // the objects go before anything made before this call: a handler
        // registered now runs before those are destroyed.
        std::atexit([] {
            if (g_core)
            {
                g_core->ClientObjectsAtExit();
            }
        });
    }

    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& /*thread*/,
                                                                           ZevLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events)
    {
        if (!g_core)
        {
            // No channel without a driver: the session transport shows the
            // failure in its state.
            ZevLogV2::RootNode().Add(*ZevLogV2::g_error, "CreateLowLevelTransport: no driver, no channel");
            return nullptr;
        }
        return g_core->CreateLowLevelTransport(log, events);
    }
}
