#pragma once
// SessTranspLayer::IdGen: source and session ids. One pseudo-random generator
// per process, seeded from the tick count on first use and guarded by its own
// mutex, so connections on any thread may draw. Ids are never 0; they are
// unique enough to tell sessions apart, not secrets.

#include "SessTranspLayer/StlPacket.h"

#include <cstdint>

namespace SessTranspLayer
{
    namespace IdGen
    {
        // (a + 1) * (b + 1) of two draws below 2^32 - 1.
        SrcId GenSrcId();
        // One draw below 2^32 - 1, plus 1.
        std::uint32_t GenSessionId();
    }
}
