#pragma once
// OrvaneVdi::Common::IVdiLegEvents: what the virtual-channel leg reports to
// its owner (the bridge manager), on the owner's message thread: every state
// change of the byte transport, every tunnel packet received, and that the
// transport has room to send again after VdiLeg::HasSendRoom() was false.

#include "MbProtocol/MbPacket.h"
#include "MediaBridgeControl/TranspState.h"
#include "Utils/IBasicInterface.h"

namespace OrvaneVdi::Common
{
    class IVdiLegEvents : public Utils::IBasicInterface
    {
    public:
        virtual void VchOnStateChanged(const MediaBridgeControl::MbcTranspState& state) = 0;
        virtual void VchOnData(const MbProtocol::Packet& packet) = 0;
        virtual void VchOnSendRoom() = 0;
    };
}
