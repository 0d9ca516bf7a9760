#include "VMware/Client/DriverCore.h"

#include "ESS/Exceptions.h"
#include "VMware/Client/ChunkAssembler.h"
#include "VMware/Client/ClientObjects.h"
#include "VMware/Client/WtsEntryAdapter.h"
#include "VMware/Shared/Constants.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgObject.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>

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
        struct DataToSend
        {
            Utils::ByteArray packet;           // shares the sender's bytes
            VdiCommon::SendResFn result;       // empty once its transport is gone
            const LowLevelTransport* owner;    // null once its transport is gone
        };
        using SendList = std::list<DataToSend>;

        // Host threads.
        void ConnectionEventProcImpl(void* initHandle, UINT event, void* data, UINT dataLength);
        void ChannelEventProcImpl(UINT openHandle, UINT event, void* data, UINT dataLength, UINT totalLength,
                                  UINT flags);
        void OnChannelConnected(void* initHandle, const void* data, UINT dataLength);
        void OnChannelDisconnected();
        void PostConnectionLocked(bool connected);

        // The transport's thread.
        void SendPacket(LowLevelTransport& transport, const Utils::ByteArray& data,
                        const VdiCommon::SendResFn& callback);
        void OnPacketWriteResult(LowLevelTransport& transport, UINT event, const void* userData);
        void Start();
        void Unregister(const LowLevelTransport& transport);

        SendList::iterator FindSendDataLocked(const void* address);

        ZevLogV2::Log m_log;
        VdiCommon::WtsEntryAdapter m_adapter;
        ClientObjects m_clientObjects;

        std::mutex m_mutex;                     // guards everything below
        std::optional<void*> m_initHandle;      // known once the registration returned
        UINT m_channelHandle = 0;               // 0 while the channel is not open
        LowLevelTransport* m_transport = nullptr;
        ChunkAssembler m_receive;
        SendList m_sendDataList;
    };

    // The packet channel handed to the session transport. It belongs to the
    // message thread on which it is made; everything the driver reports
    // reaches its events there, as posted messages.
    class DriverCore::LowLevelTransport : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
    {
    public:
        LowLevelTransport(DriverCore& driver, ZevLogV2::Log& parent, VdiCommon::ILowLevelTransportEvents& events)
            : m_driver(driver), m_log(parent, "LowLevelTransport"), m_events(events)
        {
        }

        ~LowLevelTransport() override { m_driver.Unregister(*this); }

        void SendPacket(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result) override
        {
            m_driver.SendPacket(*this, packet, result);
        }

        void Start() override { m_driver.Start(); }

        // From any thread, under the driver's lock.
        void PostConnection(bool connected)
        {
            PutFunctor([this, connected] {
                m_events.OnConnected(connected, connected ? Constants::c_defaultBufferLength : 0);
            });
        }
        void PostData(const Utils::ByteArray& packet)
        {
            PutFunctor([this, packet] { m_events.OnDataRecv(packet); });
        }
        void PostWriteResult(UINT event, const void* userData)
        {
            PutFunctor([this, event, userData] { m_driver.OnPacketWriteResult(*this, event, userData); });
        }

        // The wrapper of a sender's callback: whenever it is called, the
        // result reaches the callback in a further message on this thread.
        VdiCommon::SendResFn Wrap(const VdiCommon::SendResFn& callback)
        {
            return [this, callback](const SendDataRes& res) { PutFunctor([callback, res] { callback(res); }); };
        }

        const ZevLogV2::Log& Log() const { return m_log; }

    private:
        DriverCore& m_driver;
        ZevLogV2::Log m_log;
        VdiCommon::ILowLevelTransportEvents& m_events;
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
        m_adapter.Detach();
        {
            std::lock_guard lock(m_mutex);
            m_sendDataList.clear();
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
            if (!m_sendDataList.empty())
            {
                m_log.Add(*ZevLogV2::g_warning, "Send data list isn't empty");
            }
        }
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
        std::lock_guard lock(m_mutex);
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
                if (const auto entry = FindSendDataLocked(data); entry != m_sendDataList.end())
                {
                    m_sendDataList.erase(entry);
                }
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

    void DriverCore::SendPacket(LowLevelTransport& transport, const Utils::ByteArray& data,
                                const VdiCommon::SendResFn& callback)
    {
        ESS_ASSERT(!data.IsNull() && !data.IsEmpty());
        ESS_ASSERT(callback != 0);
        ESS_ASSERT(data.Size() <= Shared::Constants::c_defaultBufferLength);
        const VdiCommon::SendResFn wrapper = transport.Wrap(callback);

        void* initHandle = nullptr;
        UINT channelHandle = 0;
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
            if (m_sendDataList.size() >= Constants::c_llLimitSimultaneousSendItems)
            {
                lock.unlock();
                m_log.Add(*ZevLogV2::g_error, "SendPacket cannot send packet, ll queue is full");
                wrapper(SendDataRes::Failed);
                return;
            }
            ESS_ASSERT(m_sendDataList.size() < Shared::Constants::c_llLimitSimultaneousSendItems);
            m_sendDataList.push_back(DataToSend{data, wrapper, &transport});
            if (m_sendDataList.size() > Constants::c_llThresholdSimultaneousSendItems &&
                !g_sendListWarned.exchange(true))
            {
                m_log.Add(*ZevLogV2::g_warning, "List to send size > {}",
                          Constants::c_llThresholdSimultaneousSendItems);
            }
            initHandle = m_initHandle.value_or(nullptr);
            channelHandle = m_channelHandle;
        }

        // The host reads the bytes from the list's copy, which shares them;
        // their address is the write's user data.
        void* bytes = const_cast<Platform::byte*>(data.Data());
        const UINT code = m_adapter.WriteToChannel(initHandle, channelHandle, bytes, static_cast<UINT>(data.Size()));
        if (code == libVMware::CHANNEL_RC_OK)
        {
            return;
        }
        m_log.Add(*ZevLogV2::g_error, "VirtualChannelWrite to channel '{}' handle '{}' failed '{}'", c_channelName,
                  channelHandle, code);
        {
            std::lock_guard lock(m_mutex);
            if (const auto entry = FindSendDataLocked(bytes); entry != m_sendDataList.end())
            {
                m_sendDataList.erase(entry);
            }
        }
        wrapper(SendDataRes::Failed);
    }

    void DriverCore::OnPacketWriteResult(LowLevelTransport& transport, UINT event, const void* userData)
    {
        VdiCommon::SendResFn result;
        {
            std::lock_guard lock(m_mutex);
            const auto entry = FindSendDataLocked(userData);
            if (entry == m_sendDataList.end())
            {
                transport.Log().Add(*ZevLogV2::g_warning, "OnPacketWriteResult cannot find SendData");
                return;
            }
            result = entry->result;
            m_sendDataList.erase(entry);
        }
        if (result)
        {
            result(event == libVMware::CHANNEL_EVENT_WRITE_COMPLETE ? SendDataRes::Ok : SendDataRes::RemoteNotReady);
        }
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
        }
        if (!m_sendDataList.empty())
        {
            m_log.Add(*ZevLogV2::g_warning, "Send data list isn't empty");
        }
        // The host may still read the bytes of the entries; only their way
        // back to the transport goes.
        for (DataToSend& entry : m_sendDataList)
        {
            if (entry.owner == &transport)
            {
                entry.owner = nullptr;
                entry.result = VdiCommon::SendResFn();
            }
        }
    }

    DriverCore::SendList::iterator DriverCore::FindSendDataLocked(const void* address)
    {
        return std::find_if(m_sendDataList.begin(), m_sendDataList.end(),
                            [address](const DataToSend& entry) { return entry.packet.Data() == address; });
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
