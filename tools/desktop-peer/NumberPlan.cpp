/*
 * Builds a fixed list of byte blocks by appending encoded numbers and filler to a local builder,
 * whose vector is then returned. The call order in NumberPlan is the sending order, and the ranges
 * depend on each other's end points, so a block can't be moved or resized on its own.
 */
#include "NumberPlan.h"

#include <algorithm>
#include <cstdint>

namespace DesktopPeer
{
    namespace
    {
        constexpr std::uint32_t c_wrongNumber = 123456789;
        constexpr std::uint32_t c_fullBlock = 400;     // numbers in 1600 bytes
        constexpr Platform::byte c_filler = 0xEE;

        class Builder
        {
        public:
            void Add(const std::vector<std::uint32_t>& numbers, std::size_t fillers)
            {
                Utils::ByteArray block(numbers.size() * 4 + fillers);
                for (std::uint32_t n : numbers)
                {
                    // Shifting fixes the byte order whatever the machine's own is: 803 (0x323)
                    // becomes 23 03 00 00.
                    const Platform::byte le[4] = {Platform::byte(n), Platform::byte(n >> 8), Platform::byte(n >> 16),
                                                  Platform::byte(n >> 24)};
                    block.Append(le, sizeof(le), false);
                }
                for (std::size_t i = 0; i < fillers; ++i) block.Append(&c_filler, 1, false);
                m_blocks.push_back(block);
            }

            // first..last (both included), in blocks of at most 400 numbers.
            void AddRange(std::uint32_t first, std::uint32_t last)
            {
                while (first <= last)
                {
                    // The last block takes what is left: 803..4999 is 4197 numbers, so ten blocks
                    // of 400 and one of 197 (788 bytes).
                    const std::uint32_t end = std::min(last, first + c_fullBlock - 1);
                    Add(Range(first, end), 0);
                    first = end + 1;
                }
            }

            static std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last)
            {
                std::vector<std::uint32_t> numbers;
                for (std::uint32_t n = first; n <= last; ++n) numbers.push_back(n);
                return numbers;
            }

            std::vector<Utils::ByteArray> m_blocks;
        };
    }

    std::vector<Utils::ByteArray> NumberPlan()
    {
        Builder b;
        b.Add({}, 1);
        b.Add({}, 2);
        b.Add({}, 3);
        b.Add({0}, 1);
        // 399 numbers take 1596 bytes, so even with three fillers the block stays within the
        // limit, at 1599.
        b.Add(Builder::Range(1, 399), 3);
        b.Add(Builder::Range(400, 798), 2);
        b.Add({799, 800, 801, 802, c_wrongNumber, 804, 805, 806, 807, 808}, 0);
        b.AddRange(803, 4999);
        b.AddRange(5000, 9997);
        b.Add({9998, 9999, 0, 1}, 0);
        b.AddRange(0, 9);
        b.AddRange(10, 9998);
        b.Add({9999}, 3);
        return b.m_blocks;
    }
}
