// The validators against the sender's stream as it arrives, intact or
// damaged: the UDP validator compares datagram by datagram and completes on
// the last; the TCP validator completes exactly on the last expected byte
// whatever the chunking, and catches a damaged, missing or extra byte there.

#include "LoopBench.h"
#include "Streams.h"

#include "ESS/Exceptions.h"
#include "Tests/ZevNetTests/RandomDataValidator.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
    using Blocks = std::vector<Utils::ByteArray>;

    // What a validator made of what arrived: the index of the block at
    // which it first reported completion and of the one at which it raised
    // a failure (-1: none), with the failure's text.
    struct Outcome
    {
        int completedAt = -1;
        int failedAt = -1;
        std::string failure;
    };

    // Feeds the blocks in order and stops at the first failure, but not at completion, so that a
    // block arriving after the last expected one is still judged.
    Outcome Validate(ZevNetTests::IRandomDataValidator& validator, const Blocks& arrived)
    {
        Outcome outcome;
        for (std::size_t i = 0; i < arrived.size() && outcome.failedAt < 0; ++i)
        {
            try
            {
                // NextBlock stands first in the condition because it must run for each block; with
                // the operands swapped, blocks after completion would be skipped unchecked.
                if (validator.NextBlock(arrived[i]) && outcome.completedAt < 0)
                {
                    outcome.completedAt = static_cast<int>(i);
                }
            }
            catch (const ESS::TutException& e)
            {
                outcome.failedAt = static_cast<int>(i);
                outcome.failure = Utils::WstringToUtf8(e.Msg());
            }
        }
        return outcome;
    }

    Utils::ByteArray Copy(const Utils::ByteArray& b)
    {
        return Utils::ByteArray(b.Data(), b.Size());
    }

    Blocks FlipByte(Blocks blocks, std::size_t block, std::size_t byte)
    {
        // The block is rebuilt before it is changed, because the sent blocks serve the following
        // cases too.
        blocks[block] = Copy(blocks[block]);
        // Flipping the lowest bit changes the byte whatever its value: 0x41 becomes 0x40, 0x40
        // becomes 0x41.
        blocks[block].Data()[byte] ^= 0x01;
        return blocks;
    }

    Blocks Drop(Blocks blocks, std::size_t block)
    {
        // The later blocks move up one place, so with block 5 gone, block 6 arrives at index 5 and
        // the mismatch is expected there.
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(block));
        return blocks;
    }

    // The stream joined and cut again into chunks of `chunk` bytes.
    Blocks Rechunk(const Blocks& blocks, std::size_t chunk)
    {
        const std::string all = NetLoopTest::Joined(blocks);
        Blocks chunks;
        for (std::size_t at = 0; at < all.size(); at += chunk)
        {
            // The last chunk takes what is left: 10 bytes in chunks of 4 give 4, 4 and 2. A chunk
            // size of 0 would never advance.
            const std::size_t n = std::min(chunk, all.size() - at);
            chunks.emplace_back(all.data() + at, n);
        }
        return chunks;
    }

    // One way for the stream to arrive, and what the validator must make of it; the indexes count
    // the blocks as they arrive, not as they were sent.
    struct Case
    {
        std::string name;
        std::function<Blocks(const Blocks&)> arrive;
        int completedAt;        // -1 for never, -2 for the last block
        int failedAt;           // -1 for no failure, -2 for the last block
        std::string failure;
    };

    void RunCases(const std::vector<Case>& cases, const ZevNetTests::TestParams& params,
                  const std::function<std::unique_ptr<ZevNetTests::IRandomDataValidator>()>& make)
    {
        // The stream is generated once and shared by the cases, while each case gets a new
        // validator, whose progress through the stream cannot be reused.
        const Blocks sent = NetLoopTest::SentBlocks(params);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Blocks arrived = c.arrive(sent);
            const int last = static_cast<int>(arrived.size()) - 1;
            // Resolved only after the blocks were rearranged, since that can change their number:
            // for 22 blocks -2 means index 21, while -1 and real indexes pass unchanged.
            const auto resolve = [last](int at) { return at == -2 ? last : at; };
            std::unique_ptr<ZevNetTests::IRandomDataValidator> validator = make();
            const Outcome outcome = Validate(*validator, arrived);
            EXPECT_EQ(outcome.completedAt, resolve(c.completedAt));
            EXPECT_EQ(outcome.failedAt, resolve(c.failedAt));
            EXPECT_EQ(outcome.failure, c.failure);
        }
    }

    TEST(UdpValidator, EachDatagramAgainstTheBlockSentInItsPlace)
    {
        const std::string mismatch = "baExpected == ba";
        // The UDP stream has 22 blocks, index 0 to 21, the last of 668 bytes, so byte 667 of block
        // 21 is the very end of the stream.
        const std::vector<Case> cases = {
            {"intact", [](const Blocks& b) { return b; }, -2, -1, ""},
            {"damaged", [](const Blocks& b) { return FlipByte(b, 5, 100); }, -1, 5, mismatch},
            {"damaged last byte of the last", [](const Blocks& b) { return FlipByte(b, 21, 667); }, -1, 21, mismatch},
            {"lost in the middle", [](const Blocks& b) { return Drop(b, 5); }, -1, 5, mismatch},
            {"lost last: incomplete, no failure", [](const Blocks& b) { return Drop(b, 21); }, -1, -1, ""},
            {"doubled",
             [](Blocks b) {
                 // Block 5 now arrives at 5 and again at 6; the first copy is in its place, so the
                 // failure belongs to index 6.
                 b.insert(b.begin() + 6, b[5]);
                 return b;
             },
             -1, 6, mismatch},
            {"reordered",
             [](Blocks b) {
                 std::swap(b[5], b[6]);
                 return b;
             },
             -1, 5, mismatch},
            {"one more after the last",
             [](Blocks b) {
                 // The one case with both results: completion at index 21, then a failure at 22,
                 // where nothing more is expected.
                 b.push_back(b[0]);
                 return b;
             },
             21, 22, mismatch},
        };
        const NetLoopTest::UdpParams params;
        RunCases(cases, params, [&] { return std::make_unique<ZevNetTests::UdpValidator>(params); });
    }

    TEST(TcpValidator, CompletesOnTheLastByteWhateverTheChunks)
    {
        const std::string mismatch = "m_gen.CurrCrc() == m_crc";
        // The TCP check is a CRC over the stream, so damage shows only at the end: byte 9 of chunk
        // 7 is stream byte 7 * 4096 + 9 = 28681, yet the failure is expected at the last chunk. It
        // comes as an exception in place of the completion, hence -1 for completedAt.
        const std::vector<Case> cases = {
            {"as sent", [](const Blocks& b) { return b; }, -2, -1, ""},
            {"in socket-sized chunks", [](const Blocks& b) { return Rechunk(b, 4096); }, -2, -1, ""},
            {"in odd chunks", [](const Blocks& b) { return Rechunk(b, 65521); }, -2, -1, ""},
            {"in one piece", [](const Blocks& b) { return Rechunk(b, 5120000); }, 0, -1, ""},
            {"a damaged byte", [](const Blocks& b) { return FlipByte(Rechunk(b, 4096), 7, 9); }, -1, -2, mismatch},
            {"a byte missing: incomplete, no failure",
             [](const Blocks& b) {
                 Blocks chunks = Rechunk(b, 4096);
                 // One byte short, the expected total is not reached, so the CRC is not compared
                 // and neither completion nor failure is reported.
                 chunks.back() = Utils::ByteArray(chunks.back().Data(), chunks.back().Size() - 1);
                 return chunks;
             },
             -1, -1, ""},
            {"an extra byte with the last",
             [](const Blocks& b) {
                 Blocks chunks = Rechunk(b, 4096);
                 // Copied before the append, so that the extra byte goes into a block of this
                 // case's own.
                 chunks.back() = Copy(chunks.back());
                 chunks.back().Append("x", 1, true);
                 return chunks;
             },
             -1, -2, mismatch},
        };
        const NetLoopTest::TcpParams params;
        RunCases(cases, params, [&] { return std::make_unique<ZevNetTests::TcpValidator>(params); });
    }
}
