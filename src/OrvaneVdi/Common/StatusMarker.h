#pragma once
// OrvaneVdi::VirtChTunnel::StatusMarker: the flags that the desktop side puts
// in contextToDispatch of its first RemoteSideStatus packet on a connection.
// The top byte 0xA2 marks the 32-bit value as flags (as a signed context id
// it is negative); bit 0 asks the plug-in to switch its logging to debug
// mode, bit 1 says the sender receives with an extended context. Bits 2 to
// 23 are written as zero and ignored when read; a value whose top byte is
// not 0xA2 carries no flags. Pure functions; any thread.

#include "MbProtocol/MbStream.h"

#include <boost/optional.hpp>

#include <cstdint>

namespace OrvaneVdi::VirtChTunnel::StatusMarker
{
    inline constexpr std::uint32_t c_marker = 0xA2000000u;
    inline constexpr std::uint32_t c_markerMask = 0xFF000000u;
    inline constexpr std::uint32_t c_debugModeBit = 0x1u;
    inline constexpr std::uint32_t c_extContextBit = 0x2u;

    struct Flags
    {
        bool m_debugMode = false;
        bool m_extContext = false;
    };

    // The marker the desktop side writes: 0xA2000000, with bit 0 in debug mode.
    MbProtocol::ContextId Make(bool debugMode);

    // The flags of a received contextToDispatch, or nothing when it is no marker.
    boost::optional<Flags> Read(MbProtocol::ContextId contextToDispatch);
}
