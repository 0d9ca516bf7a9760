#pragma once
// OrvaneVdi::Common::c_maxBridgeMessage: the largest message the bridge
// accepts from either side, in bytes (a WebSocket text, a tunnel packet's
// payload, an inflated tunnel text). One bound for every layer, so that a
// text one side may send fits every layer of the other: the local
// WebSocket's 16 MiB message limit plus room for record and packet headers.

#include <cstddef>

namespace OrvaneVdi::Common
{
    inline constexpr std::size_t c_maxBridgeMessage = 17u * 1024u * 1024u;
}
