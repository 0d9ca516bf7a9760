/*
 * Produces a repeatable byte stream in blocks and keeps a checksum and a count of the bytes still
 * to come; drawing a random size ends in the same path as asking for a given one.
 */
#include "Tests/ZevNetTests/RundomDataGenerator.h"

#include "Tests/ZevNetTests/TestParams.h"
#include "Utils/RawCRC32.h"

#include <algorithm>

namespace ZevNetTests
{
    RundomDataGenerator::RundomDataGenerator(const TestParams& params)
        : m_dataRnd(static_cast<unsigned int>(params.m_seed)), m_sizeRnd(static_cast<unsigned int>(params.m_seed)),
          m_maxBlock(params.m_maxBlockSize), m_remaining(params.m_totalSize)
    {
    }

    Utils::ByteArray RundomDataGenerator::Next(int size)
    {
        // Negative sizes become 0, and the last block shrinks: asking for 500 with 200 left gives
        // 200.
        const int n = std::max(0, std::min(size, m_remaining));
        if (n == 0)
        {
            return Utils::ByteArray(std::size_t{0});
        }
        m_remaining -= n;
        Utils::ByteArray block(static_cast<std::size_t>(n), Platform::byte{0});
        Platform::byte* bytes = block.Data();
        for (int i = 0; i < n; ++i)
        {
            bytes[i] = static_cast<Platform::byte>(m_dataRnd.Next(256));
        }
        m_currCrc = Utils::UpdateCRC32(bytes, n, m_currCrc, true);
        return block;
    }

    Utils::ByteArray RundomDataGenerator::NextRandomSize()
    {
        // With a bound of 6144, Next(6143) gives 0 to 6142, and adding 1 makes it 1 to 6143.
        const int size = static_cast<int>(m_sizeRnd.Next(static_cast<unsigned int>(m_maxBlock - 1))) + 1;
        return Next(size);
    }
}
