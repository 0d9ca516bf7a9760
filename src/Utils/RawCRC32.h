#pragma once
// Utils::UpdateCRC32: the table-driven CRC-32 (reflected polynomial
// 0x04C11DB7, the CRC of zlib, PNG and Ethernet) that guards the packet
// headers and data of the binary protocols. Stateless; the table is filled once
// when the library is loaded and only read afterwards, so any thread may call it.

namespace Utils
{
    // Continues the CRC register `crc` over `size` bytes of `data` and returns
    // it, inverted when `final` is true. The register is not inverted at the
    // start: pass 0xFFFFFFFF to begin a standard CRC, the returned register to
    // continue it over the next block, and `final` true on the last block only.
    // A size of 0 or below leaves the register as it was.
    unsigned int UpdateCRC32(const void* data, int size, unsigned int crc, bool final);
}
