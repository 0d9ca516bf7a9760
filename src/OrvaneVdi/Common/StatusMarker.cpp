/*
 * Packs the status flags into a context id and reads them back with bit masks.
 */
#include "OrvaneVdi/Common/StatusMarker.h"

namespace OrvaneVdi::VirtChTunnel::StatusMarker
{
    MbProtocol::ContextId Make(bool debugMode)
    {
        return static_cast<MbProtocol::ContextId>(c_marker | (debugMode ? c_debugModeBit : 0u));
    }

    boost::optional<Flags> Read(MbProtocol::ContextId contextToDispatch)
    {
        const auto bits = static_cast<std::uint32_t>(contextToDispatch);
        // 0xA2000001 passes and yields debug mode without extended context; 0 stops here.
        if ((bits & c_markerMask) != c_marker) return boost::none;
        return Flags{(bits & c_debugModeBit) != 0, (bits & c_extContextBit) != 0};
    }
}
