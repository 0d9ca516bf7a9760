#pragma once
// The VMware client transport factory: the session transport (VdiCommon::
// CreateTransport) over the driver's packet channel, with packets of at most
// 1560 bytes and automatic reconnection. The client of the default entry and
// the tool entries make their virtual-channel transport with it, on their
// own message thread, once the driver exists.

#include "MediaBridgeControl/IMbcTransp.h"
#include "OrvaneVdi/Common/VdiLeg.h"

#include <memory>

namespace OrvaneVdi::Client
{
    // The session packet bound: below the driver's 1600 bytes.
    inline constexpr std::size_t c_vmwarePacketSizeLimit = 1560;

    // Made on (and belonging to) the caller's current message thread.
    std::unique_ptr<MediaBridgeControl::IMbcTransp> CreateVMwareClientTransport(
        ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events);

    // The same transport with the description of the VDI: VMware, no
    // version, no extra text, not MS-RDP.
    Common::TranspResult CreateVmwareClientTransp(ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events);
}
