// The one-way ring over plain memory: capacity, wrap-around, and a peer
// index that points outside the ring or where no sound peer could move it.

#include "QtSharedMemTransp/Segment.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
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

        // After a look at the reader's index, as a pass of the transport.
        void Write(const std::vector<std::uint8_t>& bytes)
        {
            EXPECT_TRUE(writer.TakePeerIndex());
            writer.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        std::vector<std::uint8_t> ReadAll()
        {
            const Utils::ByteArray a = reader.Read(Waiting());
            return std::vector<std::uint8_t>(a.Data(), a.Data() + a.Size());
        }
        // The writer's room and the reader's waiting bytes after a look at
        // the other one's index.
        std::uint32_t Room()
        {
            EXPECT_TRUE(writer.TakePeerIndex());
            return writer.BytesForWrite();
        }
        std::uint32_t Waiting()
        {
            EXPECT_TRUE(reader.TakePeerIndex());
            return reader.BytesForRead();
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
        EXPECT_EQ(ring.Room(), 15u);
        EXPECT_EQ(ring.Waiting(), 0u);
        ring.Write(Seq(1, 15));
        EXPECT_EQ(ring.Room(), 0u);
        EXPECT_EQ(ring.Waiting(), 15u);
        EXPECT_EQ(ring.W(), 15u);
        EXPECT_EQ(ring.ReadAll(), Seq(1, 15));
        EXPECT_EQ(ring.R(), 15u);
        EXPECT_EQ(ring.Room(), 15u);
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
        EXPECT_FALSE(ring.writer.TakePeerIndex());
        EXPECT_EQ(ring.writer.BytesForWrite(), 15u);  // by the index taken before
        ring.SetR(0);
        ring.SetW(0xFFFFFFFF);
        EXPECT_FALSE(ring.reader.TakePeerIndex());
        EXPECT_EQ(ring.reader.BytesForRead(), 0u);

        // An own index that the segment already holds out of range.
        Ring taken(16);
        taken.SetW(16);
        taken.SetR(40);
        EXPECT_FALSE(Buff(taken.Base(), 16, true).OwnIndexValid());
        EXPECT_FALSE(Buff(taken.Base(), 16, false).OwnIndexValid());
        EXPECT_TRUE(Buff(Ring(16).Base(), 16, true).OwnIndexValid());
    }

    // The bytes in a ring grow only by writing and shrink only by reading:
    // the reader's index moves on towards the writer's and never passes it,
    // the writer's moves on towards the reader's and stops one short of it.
    // A peer index that moved any other way is refused, and the room or the
    // waiting bytes stay those of the index taken before.
    TEST(SegmentTests, PeerIndexIsTakenOnlyWhereASoundPeerCouldHaveMovedIt)
    {
        struct Case
        {
            std::string name;
            bool writerLooks;                   // the writer looks at R, else the reader at W
            std::function<void(Ring&)> before;  // the ring's story up to the look
            std::uint32_t peer;                 // the index the peer then shows
            bool taken;
        };
        const auto wroteTen = [](Ring& r) { r.Write(Seq(0, 10)); };  // R seen at 0
        const auto readSix = [](Ring& r) {
            r.Write(Seq(0, 10));
            r.SetR(6);
            r.Room();
        };
        const auto sawEight = [](Ring& r) {
            r.SetW(8);
            r.Waiting();
        };
        const auto readEight = [](Ring& r) {
            r.SetW(8);
            r.ReadAll();
        };
        const std::vector<Case> cases = {
            {"the reader read part", true, wroteTen, 4, true},
            {"the reader read all", true, wroteTen, 10, true},
            {"the reader read beyond what was written", true, wroteTen, 11, false},
            {"the reader's index went back", true, readSix, 3, false},
            {"the reader's index stayed", true, readSix, 6, true},
            {"the reader's index past the ring", true, wroteTen, 16, false},
            {"the writer filled the ring", false, [](Ring&) {}, 15, true},
            {"the writer's index went back over unread bytes", false, sawEight, 5, false},
            {"the writer's index stayed", false, sawEight, 8, true},
            {"the writer wrapped behind what was read", false, readEight, 7, true},
            {"the writer's index past the ring", false, sawEight, 0xFFFFFFFF, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Ring ring(16);
            c.before(ring);
            Buff& looker = c.writerLooks ? ring.writer : ring.reader;
            const std::uint32_t before = c.writerLooks ? looker.BytesForWrite() : looker.BytesForRead();
            c.writerLooks ? ring.SetR(c.peer) : ring.SetW(c.peer);
            EXPECT_EQ(looker.TakePeerIndex(), c.taken);
            if (!c.taken)
            {
                EXPECT_EQ(c.writerLooks ? looker.BytesForWrite() : looker.BytesForRead(), before);
            }
        }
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
