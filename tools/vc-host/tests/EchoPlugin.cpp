// A plug-in of the smallest kind, for proving vc-host before the real one
// exists: the four entry points register the channel through the driver and
// start a message thread whose low-level transport sends every message it
// receives straight back, in packets. The holder of that thread is a client
// object, so a disconnection ends it.

#include "Utils/DelayInit.h"
#include "VMware/Client/DriverInstance.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <memory>

namespace
{
    class Echo : public VdiCommon::ILowLevelTransportEvents
    {
    public:
        void OnConnected(bool connected, std::size_t packetSize) override
        {
            if (connected) m_packetSize = packetSize;
        }
        // A message may be longer than one packet: it goes back in packets.
        void OnDataRecv(const Utils::ByteArray& message) override
        {
            for (const Utils::ByteArray& packet : message.SplitBySize(m_packetSize))
            {
                transport->SendPacket(packet, [](const VdiCommon::SendDataRes&) {});
            }
        }
        std::unique_ptr<VdiCommon::ILowLevelTransport> transport;

    private:
        std::size_t m_packetSize = 1600;
    };

    class EchoHolder : public Utils::IVirtualDestroy
    {
    public:
        EchoHolder()
            : m_log(ZevLogV2::RootNode(), "Echo"),
              m_thread(std::make_unique<iCore::MsgThread>("Echo", Platform::Thread::NormalPriority, true,
                                                          iCore::MsgThreadStrict))
        {
            iCore::MsgThreadFnBlocked(*m_thread, [this] {
                m_echo.transport = VMware::Client::CreateLowLevelTransport(*m_thread, m_log, m_echo);
                m_echo.transport->Start();
            });
        }
        ~EchoHolder() override
        {
            iCore::MsgThreadFnBlocked(*m_thread, [this] { m_echo.transport.reset(); });
            m_thread->BreakAndWait();
        }

    private:
        ZevLogV2::Log m_log;
        Echo m_echo;
        std::unique_ptr<iCore::MsgThread> m_thread;
    };

    int Start(const VdiCommon::WtsEntry& entry)
    {
        static bool s_init = [] {
            Utils::DelayInitHost::Inst().DoInit();
            return true;
        }();
        (void)s_init;
        if (!VMware::Client::InitDriverInstance(entry)) return 0;
        VMware::Client::AddClientObject(std::make_unique<EchoHolder>());
        return 1;
    }
}

extern "C"
{
    __attribute__((visibility("default"))) int VirtualChannelEntry(libVMware::CHANNEL_ENTRY_POINTS* table)
    {
        return Start(VdiCommon::WtsChannelEntry{*table});
    }
    __attribute__((visibility("default"))) int VChEntry(libVMware::CHANNEL_ENTRY_POINTS* table)
    {
        return VirtualChannelEntry(table);
    }
    __attribute__((visibility("default"))) int VirtualChannelEntryEx(libVMware::_CHANNEL_ENTRY_POINTS_EX* table,
                                                                     void* initHandle)
    {
        if (initHandle == nullptr) return 0;
        return Start(VdiCommon::WtsChannelEntryEx{*table, initHandle});
    }
    __attribute__((visibility("default"))) int VChEntryEx(libVMware::_CHANNEL_ENTRY_POINTS_EX* table, void* initHandle)
    {
        return VirtualChannelEntryEx(table, initHandle);
    }
}
