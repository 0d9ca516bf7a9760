#include "Utils/RawCRC32.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr std::uint32_t c_polynomial = 0x04C11DB7;

    constexpr std::uint32_t Reflect(std::uint32_t value, int bits)
    {
        std::uint32_t result = 0;
        for (int i = 0; i < bits; ++i)
        {
            result = (result << 1) | (value & 1);
            value >>= 1;
        }
        return result;
    }

    // Entry i is the CRC of the single byte i: the reflected byte enters the
    // top of the register, eight shift-left steps divide by the polynomial,
    // and the register is reflected back.
    constexpr std::uint32_t TableEntry(std::uint32_t i)
    {
        std::uint32_t reg = Reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit)
        {
            reg = (reg & 0x80000000u) ? (reg << 1) ^ c_polynomial : (reg << 1);
        }
        return Reflect(reg, 32);
    }

    // Row 0 is the byte table. Row k gives the effect of a byte followed by k
    // zero bytes, so one round can fold eight bytes with eight lookups that do
    // not depend on each other.
    using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

    constexpr Tables MakeTables()
    {
        Tables t{};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            t[0][i] = TableEntry(i);
        }
        for (std::size_t k = 1; k < t.size(); ++k)
        {
            for (std::uint32_t i = 0; i < 256; ++i)
            {
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
            }
        }
        return t;
    }

    // Computed by the compiler and placed in read-only data: it exists before
    // any static initialiser of another file can call in, and is never written.
    constexpr Tables GTable = MakeTables();

    // From this size on zlib's crc32, which computes the same function with
    // several interleaved lanes, is faster than the tables here (about three
    // times at 1 MiB); below it the tables win (about four times at 64 bytes,
    // the size class of packet headers), as zlib's lanes need setting up.
    constexpr int c_zlibFromSize = 512;

    static_assert(GTable[0][1] == 0x77073096u);
    static_assert(GTable[0][128] == 0xEDB88320u);
    static_assert(GTable[0][255] == 0x2D02EF8Du);
}

namespace
{
    std::uint32_t ByTables(const unsigned char* p, std::size_t left, std::uint32_t reg)
    {
        // Eight bytes per round (little-endian load, as on every target built).
        while (left >= 8)
        {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof(word));
            word ^= reg;
            reg = GTable[7][word & 0xFF] ^ GTable[6][(word >> 8) & 0xFF] ^
                  GTable[5][(word >> 16) & 0xFF] ^ GTable[4][(word >> 24) & 0xFF] ^
                  GTable[3][(word >> 32) & 0xFF] ^ GTable[2][(word >> 40) & 0xFF] ^
                  GTable[1][(word >> 48) & 0xFF] ^ GTable[0][word >> 56];
            p += 8;
            left -= 8;
        }
        for (; left > 0; --left, ++p)
        {
            reg = (reg >> 8) ^ GTable[0][(reg ^ *p) & 0xFF];
        }
        return reg;
    }

    std::uint32_t ByZlib(const void* data, int size, std::uint32_t reg)
    {
        // zlib inverts the register on entry and on return.
        return ~static_cast<std::uint32_t>(crc32(~reg, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
    }
}

namespace Utils
{
    unsigned int UpdateCRC32(const void* data, int size, unsigned int crc, bool final)
    {
        std::uint32_t reg = crc;
        if (size >= c_zlibFromSize)
        {
            reg = ByZlib(data, size, reg);
        }
        else if (size > 0)
        {
            reg = ByTables(static_cast<const unsigned char*>(data), static_cast<std::size_t>(size), reg);
        }
        return final ? reg ^ 0xFFFFFFFFu : reg;
    }
}
