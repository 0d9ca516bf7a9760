#pragma once
// Platform::byte, word and dword: the fixed-width unsigned integers that the
// platform layer and the utilities use for raw bytes, 16-bit fields and
// 32-bit values (ticks, time-outs, masks). Plain type names; any thread.

#include <cstdint>

namespace Platform
{
    using byte = std::uint8_t;
    using word = std::uint16_t;
    using dword = std::uint32_t;
}
