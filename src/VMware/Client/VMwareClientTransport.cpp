/*
 * Builds the client's session transport by filling in an adapter environment, with the driver's
 * packet channel plugged in as a callback; the second factory wraps the first and adds the VDI
 * description.
 */
#include "VMware/Client/VMwareClientTransport.h"

#include "VMware/Client/DriverInstance.h"
#include "VdiCommon/MbcAdapter.h"
#include "iCore/MsgThreadRegistry.h"

namespace OrvaneVdi::Client
{
    std::unique_ptr<MediaBridgeControl::IMbcTransp> CreateVMwareClientTransport(
        ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events)
    {
        const VdiCommon::MbcAdapterEnv env{
            iCore::CurrentMsgThread(),
            log,
            false,
            events,
            [](const VdiCommon::LlEnvToCreate& ll) {
                // Uses the thread, log and events that arrive with the request, not this
                // function's own arguments, so the lambda captures nothing.
                return VMware::Client::CreateLowLevelTransport(ll.m_thread, ll.m_log, ll.m_events);
            },
            c_vmwarePacketSizeLimit,
            true,
        };
        return VdiCommon::CreateTransport(env);
    }

    Common::TranspResult CreateVmwareClientTransp(ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events)
    {
        Common::TranspResult result;
        result.vdi = VdiCommon::VdiInfo{ZandorAppSetup::VdiMode::VMware, std::wstring(), std::wstring(), false};
        result.m_transp = CreateVMwareClientTransport(log, events);
        return result;
    }
}
