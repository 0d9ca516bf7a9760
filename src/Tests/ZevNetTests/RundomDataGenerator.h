#pragma once
// ZevNetTests::RundomDataGenerator: the pseudo-random byte stream of a
// data-loop test, cut into blocks. Two generators made from the same
// parameters give the same blocks, so the receiving side regenerates what
// the sender sent instead of keeping it. Data bytes and block sizes come from
// two generators seeded alike; a running CRC-32 (inverted after every block,
// so it depends on where the blocks were cut) sums up what was generated.
//
// A plain value of the thread that uses it.

#include "Utils/ByteArray.h"
#include "Utils/Random.h"

#include <cstdint>

namespace ZevNetTests
{
    class TestParams;

    class RundomDataGenerator
    {
    public:
        explicit RundomDataGenerator(const TestParams& params);

        // The next block of at most size bytes; empty once everything has
        // been generated.
        Utils::ByteArray Next(int size);
        // The next block of a drawn size from 1 to the bound - 1 (cut to
        // what remains). The size is drawn even when little remains, so that
        // every user of the same parameters draws the same sizes.
        Utils::ByteArray NextRandomSize();

        std::uint32_t CurrCrc() const { return m_currCrc; }
        int Remaining() const { return m_remaining; }

    private:
        Utils::Random m_dataRnd;
        Utils::Random m_sizeRnd;
        std::uint32_t m_currCrc = 0xFFFFFFFF;
        int m_maxBlock;
        int m_remaining;
    };
}
