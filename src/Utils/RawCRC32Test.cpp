/*
 * Checks a CRC function, passed as a pointer, against a fixed result.
 */
#include "Utils/TextSelfTests.h"

#include "Utils/RawCRC32.h"

namespace Utils
{
    void RunRawCrc32Test(Crc32Fn crc)
    {
        // In UpdateCRC32 these 32 bytes take the table path, as four rounds of eight.
        unsigned char bytes[32];
        for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i);
        const unsigned int rawCrc = crc(bytes, sizeof(bytes), 0xFFFFFFFF, true);
        TUT_ASSERT(rawCrc == 0x91267e8a);
    }

    void TestRawCrc32()
    {
        RunRawCrc32Test(&UpdateCRC32);
    }
}
