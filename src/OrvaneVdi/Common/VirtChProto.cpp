/*
 * Connects the engine's two callbacks to the owner; the receiving one returns true after every
 * OnPacket, so an owner can object only by throwing.
 */
#include "OrvaneVdi/Common/VirtChProto.h"

namespace OrvaneVdi::VirtChTunnel
{
    VirtChProto::VirtChProto(bool isServer, ZevLogV2::Log& log, IOwner& owner)
        : m_owner(owner),
          m_proto(isServer, log, [this](const Utils::ByteArray& packet) { m_owner.Send(packet); },
                  [this](const MbProtocol::Packet& packet)
                  {
                      m_owner.OnPacket(packet);
                      return true;
                  })
    {
    }
}
