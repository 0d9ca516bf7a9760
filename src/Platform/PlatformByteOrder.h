#pragma once
// Byte-order reversal of 32-bit and 16-bit values. Pure; any thread.

namespace Platform
{
    // 0x11223344 gives 0x44332211.
    constexpr unsigned RevertBytesInDword(unsigned v)
    {
        return ((v & 0x000000FFu) << 24) | ((v & 0x0000FF00u) << 8) |
               ((v & 0x00FF0000u) >> 8) | ((v & 0xFF000000u) >> 24);
    }

    // 0x1122 gives 0x2211.
    constexpr unsigned short RevertBytesInWord(unsigned short v)
    {
        return static_cast<unsigned short>(((v & 0x00FFu) << 8) | ((v & 0xFF00u) >> 8));
    }
}
