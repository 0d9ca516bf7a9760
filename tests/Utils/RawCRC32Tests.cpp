// CRC-32 register arithmetic: published check values, the table, the start
// and final conventions, chaining, and agreement with zlib's crc32 at every
// length and alignment up to and across the size where long blocks change
// method.

#include "Utils/RawCRC32.h"
#include "Utils/Random.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace
{
    // The usual start value of CRC-32. UpdateCRC32 takes the register as it is, so the caller has
    // to supply this value.
    constexpr unsigned int c_start = 0xFFFFFFFFu;

    std::vector<unsigned char> Bytes(std::size_t size, unsigned int seed)
    {
        // A fixed seed gives the same bytes on every run, so a failing length or offset can be
        // reproduced.
        Utils::Random rnd(seed);
        std::vector<unsigned char> data(size);
        for (auto& b : data)
        {
            b = static_cast<unsigned char>(rnd.Next(256));
        }
        return data;
    }

    // zlib inverts at both ends; the register form has no start inversion.
    unsigned int ZlibReference(const unsigned char* data, std::size_t size, unsigned int reg, bool final)
    {
        // zlib inverts the value it is given, so passing ~reg makes its internal register start at
        // reg.
        const auto crc = static_cast<unsigned int>(
            crc32(~reg & 0xFFFFFFFFu, data, static_cast<uInt>(size)));
        // zlib has already inverted the result, which is the final form. Inverting once more gives
        // back the bare register that a call with final false returns.
        return final ? crc : ~crc;
    }

    TEST(Crc32, StandardCheckValues)
    {
        std::vector<unsigned char> first32(32);
        std::iota(first32.begin(), first32.end(), 0);
        const std::string digits = "123456789";
        const std::string fox = "The quick brown fox jumps over the lazy dog";

        struct Case { const char* name; const void* data; int size; unsigned int expected; };
        const Case cases[] = {
            {"bytes 0x00..0x1F", first32.data(), 32, 0x91267E8Au},
            {"digits 1..9", digits.data(), 9, 0xCBF43926u},
            {"pangram", fox.data(), static_cast<int>(fox.size()), 0x414FA339u},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Utils::UpdateCRC32(c.data, c.size, c_start, true), c.expected) << c.name;
        }
    }

    // From a zero register one byte b gives table entry b unchanged.
    TEST(Crc32, TableEntriesArePublishedValues)
    {
        struct Case { unsigned char byte; unsigned int entry; };
        const Case cases[] = {
            {0, 0x00000000u}, {1, 0x77073096u}, {2, 0xEE0E612Cu},
            {128, 0xEDB88320u}, {255, 0x2D02EF8Du},
        };
        for (const auto& c : cases)
        {
            // With a zero register the table index is the byte itself and nothing is left to mix
            // in. Byte 128 can be followed by hand: seven shifts bring its bit down to 1, and the
            // eighth shifts it out and leaves the polynomial 0xEDB88320.
            EXPECT_EQ(Utils::UpdateCRC32(&c.byte, 1, 0, false), c.entry) << int(c.byte);
        }
    }

    TEST(Crc32, EmptyOrNegativeSizeKeepsRegister)
    {
        const unsigned char byte = 0x5A;
        // With no bytes to read, final still inverts the register: 0xFFFFFFFF becomes 0 and
        // 0x12345678 becomes 0xEDCBA987. Negative sizes must behave like zero and not turn into
        // huge unsigned lengths.
        struct Case { int size; unsigned int start; bool final; unsigned int expected; };
        const Case cases[] = {
            {0, c_start, false, c_start},
            {0, c_start, true, 0u},
            {-1, 0x12345678u, false, 0x12345678u},
            {-100, 0x12345678u, true, ~0x12345678u},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Utils::UpdateCRC32(&byte, c.size, c.start, c.final), c.expected)
                << "size " << c.size << " final " << c.final;
        }
        // A null pointer is allowed when the size is 0, since no byte is read.
        EXPECT_EQ(Utils::UpdateCRC32(nullptr, 0, c_start, true), 0u);
    }

    TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment)
    {
        // The largest offset plus the largest size is 7 + 600 = 607, so every block stays inside
        // the 700 bytes.
        const auto data = Bytes(700, 7);
        const unsigned int starts[] = {c_start, 0u, 0x9E3779B9u};
        // Eight consecutive start addresses cover each alignment to 8 bytes, wherever the vector's
        // own storage begins.
        for (std::size_t offset = 0; offset < 8; ++offset)
        {
            for (std::size_t size = 0; size <= 600; ++size)
            {
                for (unsigned int start : starts)
                {
                    for (bool final : {false, true})
                    {
                        ASSERT_EQ(Utils::UpdateCRC32(data.data() + offset, static_cast<int>(size), start, final),
                                  ZlibReference(data.data() + offset, size, start, final))
                            << "offset " << offset << " size " << size << " start " << start
                            << " final " << final;
                    }
                }
            }
        }
        // One block of a mebibyte exercises the long-block path over many rounds, which the
        // lengths up to 600 cannot do.
        const auto big = Bytes(1 << 20, 11);
        EXPECT_EQ(Utils::UpdateCRC32(big.data(), static_cast<int>(big.size()), c_start, true),
                  ZlibReference(big.data(), big.size(), c_start, true));
    }

    // The definition bit by bit: an oracle that shares neither the tables
    // nor zlib with the code under test.
    unsigned int BitwiseRegister(const unsigned char* data, std::size_t size, unsigned int reg)
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            // The byte enters at the low end of the register, because this CRC handles the least
            // significant bit first.
            reg ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
            {
                // The bit shifted out decides whether the polynomial, written in reversed bit
                // order, is mixed in. Register 1 becomes 0xEDB88320, register 2 becomes 1.
                reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : (reg >> 1);
            }
        }
        return reg;
    }

    TEST(Crc32, MatchesBitwiseDefinitionAtEverySizeClass)
    {
        const auto data = Bytes(1 << 20, 13);
        // The sizes lie just below, on and just above 8 and 512, then at larger multiples of 512.
        // The last one uses the whole buffer, so data must not be made smaller than it.
        const std::size_t sizes[] = {1, 7, 8, 9, 64, 511, 512, 513, 1536, 65536, 1 << 20};
        for (std::size_t size : sizes)
        {
            // The start value is neither zero nor all ones, so a start register that is ignored or
            // inverted by mistake would show.
            const unsigned int reg = BitwiseRegister(data.data(), size, 0x01234567u);
            EXPECT_EQ(Utils::UpdateCRC32(data.data(), static_cast<int>(size), 0x01234567u, false), reg) << size;
            EXPECT_EQ(Utils::UpdateCRC32(data.data(), static_cast<int>(size), 0x01234567u, true), ~reg) << size;
        }
    }

    TEST(Crc32, ChainingRegisterAcrossBlocksGivesWholeCrc)
    {
        const auto data = Bytes(1100, 3);
        const int size = static_cast<int>(data.size());
        const unsigned int whole = Utils::UpdateCRC32(data.data(), size, c_start, true);
        for (int cut = 0; cut <= size; ++cut)
        {
            // The first part must be left without the final inversion, because its result is the
            // start register of the second. The loop includes both ends, where one part is empty
            // and must leave the register alone.
            const unsigned int reg = Utils::UpdateCRC32(data.data(), cut, c_start, false);
            EXPECT_EQ(Utils::UpdateCRC32(data.data() + cut, size - cut, reg, true), whole) << cut;
        }
    }

    // The self-test generators chain final values; it is not the CRC of the
    // concatenation, but both sides computing it the same way agree.
    TEST(Crc32, ChainingFinalValuesDiffersFromWholeCrc)
    {
        const auto data = Bytes(64, 5);
        const unsigned int first = Utils::UpdateCRC32(data.data(), 32, c_start, true);
        const unsigned int chained = Utils::UpdateCRC32(data.data() + 32, 32, first, true);
        // The finished value of the first half goes in as a plain start register. The reference
        // gets the same value, which shows that the function does not undo an earlier final
        // inversion.
        EXPECT_EQ(chained, ZlibReference(data.data() + 32, 32, first, true));
        // A whole run would carry on from ~first, the register before the final inversion, so the
        // two results differ.
        EXPECT_NE(chained, Utils::UpdateCRC32(data.data(), 64, c_start, true));
    }
}
