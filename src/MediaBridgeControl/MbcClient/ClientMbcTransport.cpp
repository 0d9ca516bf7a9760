/*
 * Makes the session transport by filling an adapter environment from the client's parameters, with
 * a callback that fetches the low-level channel from the VMware driver.
 */
#include "MediaBridgeControl/MbcClient/ClientMbcTransport.h"

#include "VMware/Client/DriverInstance.h"
#include "VdiCommon/MbcAdapter.h"

namespace MediaBridgeControl
{
    std::unique_ptr<IMbcTransp> CreateClientMbcTransport(const MbcTranspCtorParams& params)
    {
        const VdiCommon::MbcAdapterEnv env{
            params.thread,
            params.log,
            false,
            params.events,
            [](const VdiCommon::LlEnvToCreate& ll) {
                // The channel gets the thread, log and events of this call, not those in params.
                return VMware::Client::CreateLowLevelTransport(ll.m_thread, ll.m_log, ll.m_events);
            },
            boost::none,
            false,
        };
        return VdiCommon::CreateTransport(env);
    }
}
