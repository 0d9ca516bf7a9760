// The pseudo-random stream: its first bytes from seed 0, the block sizes and
// counts of the UDP and TCP parameters, and the running CRC (standard after the first block, dependent on
// the cuts afterwards).

#include "Streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <numeric>

namespace
{
    using NetLoopTest::SentBlocks;
    using NetLoopTest::Sizes;
    using testing::ElementsAre;

    // Pins the generator to fixed values. Tests that make and check a stream with the same
    // generator would still agree if its arithmetic changed; this one would not.
    TEST(RundomDataGenerator, FirstBytesFromSeedZero)
    {
        ZevNetTests::RundomDataGenerator gen(NetLoopTest::UdpParams{});
        const Utils::ByteArray block = gen.Next(8);
        ASSERT_EQ(block.Size(), 8u);
        EXPECT_THAT(std::vector<int>(block.Data(), block.Data() + 8), ElementsAre(0, 8, 220, 51, 69, 171, 81, 41));
    }

    // For each parameter set, checks the opening sizes, the number of blocks, the last size and
    // the sum, so a change in how sizes are drawn or how the end is cut shows up.
    TEST(RundomDataGenerator, BlockSequencesOfBothTests)
    {
        struct Case
        {
            const char* name;
            ZevNetTests::TestParams* params;
            std::vector<std::size_t> firstSizes;
            std::size_t count;
            std::size_t last;
        };
        NetLoopTest::UdpParams udp;
        NetLoopTest::TcpParams tcp;
        const Case cases[] = {
            {"UDP", &udp, {1, 193, 5290, 1245, 1677, 4126}, 22, 668},
            {"TCP", &tcp, {1, 32134, 881713, 207443}, 16, 157756},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<std::size_t> sizes = Sizes(SentBlocks(*c.params));
            // Must stop the test on a mismatch: the lines below take the first 6 of 22 or 4 of 16
            // sizes and the last one, which a shorter list might not have.
            ASSERT_EQ(sizes.size(), c.count);
            EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + c.firstSizes.size()), c.firstSizes);
            EXPECT_EQ(sizes.back(), c.last);
            // The typed zero makes the sum run in std::size_t; a plain 0 would add up in int.
            EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}),
                      static_cast<std::size_t>(c.params->m_totalSize));
            for (std::size_t s : sizes)
            {
                EXPECT_GE(s, 1u);
                // The upper limit is exclusive: a block is always smaller than m_maxBlockSize.
                EXPECT_LT(s, static_cast<std::size_t>(c.params->m_maxBlockSize));
            }
        }
    }

    TEST(RundomDataGenerator, RunningCrcDependsOnTheCuts)
    {
        NetLoopTest::TcpParams params;
        ZevNetTests::RundomDataGenerator oneBlock(params);
        const Utils::ByteArray first = oneBlock.Next(1000);
        EXPECT_EQ(oneBlock.CurrCrc(), crc32(0, first.Data(), 1000)) << "the standard CRC after the first block";

        ZevNetTests::RundomDataGenerator twoBlocks(params);
        twoBlocks.Next(400);
        twoBlocks.Next(600);
        // 400 and 600 bytes make up the same 1000, yet the CRC differs from that of the single
        // block.
        EXPECT_NE(twoBlocks.CurrCrc(), oneBlock.CurrCrc());

        ZevNetTests::RundomDataGenerator sameCuts(params);
        sameCuts.Next(400);
        sameCuts.Next(600);
        // With equal parameters and equal cuts the CRC repeats, so two running CRCs can be
        // compared only when both sides cut the stream alike.
        EXPECT_EQ(sameCuts.CurrCrc(), twoBlocks.CurrCrc());
    }
}
