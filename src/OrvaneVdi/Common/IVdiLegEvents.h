#pragma once
// OrvaneVdi::Common::IVdiLegEvents: what the virtual-channel leg reports to
// its owner (the bridge manager), on the owner's message thread: every state
// change of the byte transport, every tunnel packet received, that the
// transport has room to send again after VdiLeg::HasSendRoom() was false,
// and, from a transport that tells (VdiLeg::TracksSends), what became of the
// records sent, in order (MediaBridgeControl/IMbcTransp.h rule 12).

#include "MbProtocol/MbPacket.h"
#include "MediaBridgeControl/TranspState.h"
#include "Utils/IBasicInterface.h"

#include <cstddef>

namespace OrvaneVdi::Common
{
    class IVdiLegEvents : public Utils::IBasicInterface
    {
    public:
        virtual void VchOnStateChanged(const MediaBridgeControl::MbcTranspState& state) = 0;
        virtual void VchOnData(const MbProtocol::Packet& packet) = 0;
        virtual void VchOnSendRoom() = 0;
        virtual void VchOnSendDone(std::size_t written, std::size_t lost) = 0;
    };
}
