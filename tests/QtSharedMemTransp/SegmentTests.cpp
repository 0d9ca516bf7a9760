// The one-way ring over plain memory: capacity, wrap-around, and a peer
// index that points outside the ring.

#include "QtSharedMemTransp/Segment.h"

#include "Support/DeathTest.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace
{
    using QtSharedMemTransp::Buff;

    // A ring of data size N in 32-bit aligned memory, seen by its writer
    // and its reader.
    class Ring
    {
    public:
        explicit Ring(std::uint32_t size) : m_memory((8 + size + 3) / 4, 0)
        {
            writer = Buff(Base(), size, true);
            reader = Buff(Base(), size, false);
        }
        Platform::byte* Base() { return reinterpret_cast<Platform::byte*>(m_memory.data()); }
        std::uint32_t W() { return m_memory[0]; }
        std::uint32_t R() { return m_memory[1]; }
        void SetW(std::uint32_t v) { m_memory[0] = v; }
        void SetR(std::uint32_t v) { m_memory[1] = v; }

        void Write(const std::vector<std::uint8_t>& bytes)
        {
            writer.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        std::vector<std::uint8_t> ReadAll()
        {
            const Utils::ByteArray a = reader.Read(*reader.BytesForRead());
            return std::vector<std::uint8_t>(a.Data(), a.Data() + a.Size());
        }

        Buff writer;
        Buff reader;

    private:
        std::vector<std::uint32_t> m_memory;
    };

    std::vector<std::uint8_t> Seq(std::uint8_t first, std::size_t n)
    {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
        return v;
    }

    TEST(SegmentTests, RingOfSixteenHoldsFifteenBytes)
    {
        Ring ring(16);
        EXPECT_EQ(ring.writer.BytesForWrite(), 15u);
        EXPECT_EQ(ring.reader.BytesForRead(), 0u);
        ring.Write(Seq(1, 15));
        EXPECT_EQ(ring.writer.BytesForWrite(), 0u);
        EXPECT_EQ(ring.reader.BytesForRead(), 15u);
        EXPECT_EQ(ring.W(), 15u);
        EXPECT_EQ(ring.ReadAll(), Seq(1, 15));
        EXPECT_EQ(ring.R(), 15u);
        EXPECT_EQ(ring.writer.BytesForWrite(), 15u);
    }

    TEST(SegmentTests, WritesAndReadsWrapAtTheEndInOrder)
    {
        struct Step
        {
            std::size_t size;       // written, then read back whole
            std::uint32_t wAfter;   // the published write index
        };
        // Starting at 0: 10 fits, 12 wraps after 6, 15 wraps after 10, 3 fits.
        const std::vector<Step> steps = {{10, 10}, {12, 6}, {15, 5}, {3, 8}, {14, 6}};
        Ring ring(16);
        std::uint8_t seed = 0;
        for (const Step& s : steps)
        {
            const std::vector<std::uint8_t> bytes = Seq(seed, s.size);
            seed = static_cast<std::uint8_t>(seed + 40);
            ring.Write(bytes);
            EXPECT_EQ(ring.W(), s.wAfter) << s.size;
            EXPECT_EQ(ring.ReadAll(), bytes) << s.size;
            EXPECT_EQ(ring.R(), s.wAfter) << s.size;
        }
    }

    TEST(SegmentTests, PeerIndexOutsideTheRingIsNeverUsed)
    {
        Ring ring(16);
        ring.SetR(16);
        EXPECT_FALSE(ring.writer.BytesForWrite());
        ring.SetR(0);
        ring.SetW(0xFFFFFFFF);
        EXPECT_FALSE(ring.reader.BytesForRead());

        // An own index that the segment already holds out of range.
        Ring taken(16);
        taken.SetW(16);
        taken.SetR(40);
        EXPECT_FALSE(Buff(taken.Base(), 16, true).OwnIndexValid());
        EXPECT_FALSE(Buff(taken.Base(), 16, false).OwnIndexValid());
        EXPECT_TRUE(Buff(Ring(16).Base(), 16, true).OwnIndexValid());
    }

    TEST(SegmentTests, WriteBeyondTheRoomIsFatal)
    {
        TestSupport::ExpectDeaths({
            {"sixteen into sixteen",
             [] {
                 Ring ring(16);
                 ring.Write(Seq(0, 16));
             },
             SIGTERM, TestSupport::ContainsInOrder({"BytesForWrite() >= size"})},
        });
    }
}
