/*
 * Passes bytes through a ring in shared memory that has one writer and one reader, and gives
 * atomic access to 32-bit fields of the segment. The write index lies at offset 0, the read index
 * at 4 and the data from 8 on. Each side advances only its own index, after its copy.
 * TakePeerIndex brings in the other side's progress; the byte counts, Write and Read rely on the
 * last value it accepted.
 */
#include "QtSharedMemTransp/Segment.h"

#include "ESS/ErrorsSubsystem.h"

#include <atomic>
#include <cstring>

namespace QtSharedMemTransp
{
    namespace Segment
    {
        namespace
        {
            std::atomic_ref<std::uint32_t> Field(const void* segment, std::size_t offs)
            {
                auto* p = static_cast<std::uint32_t*>(
                    static_cast<void*>(static_cast<Platform::byte*>(const_cast<void*>(segment)) + offs));
                return std::atomic_ref<std::uint32_t>(*p);
            }
        }

        std::uint32_t Load(const void* segment, std::size_t offs)
        {
            // Acquire pairs with the exchange in Store: whoever sees a new index also sees the
            // bytes copied before it.
            return Field(segment, offs).load(std::memory_order_acquire);
        }

        void Store(void* segment, std::size_t offs, std::uint32_t value)
        {
            Field(segment, offs).exchange(value, std::memory_order_seq_cst);
        }

        std::uint32_t CompareExchange(void* segment, std::size_t offs, std::uint32_t expected, std::uint32_t desired)
        {
            Field(segment, offs).compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
            // On a mismatch the call puts the value it found into expected, so a result equal to
            // the caller's expected means that the swap took place.
            return expected;
        }
    }

    namespace
    {
        std::atomic<Buff::CopySeam> g_copySeam{nullptr};

        void RunCopySeam()
        {
            if (const Buff::CopySeam seam = g_copySeam.load(std::memory_order_acquire))
            {
                seam();
            }
        }
    }

    Buff::CopySeam Buff::SetCopySeam(CopySeam seam) { return g_copySeam.exchange(seam, std::memory_order_acq_rel); }

    Buff::Buff(Platform::byte* indexPair, std::uint32_t size, bool writer)
        : m_indexPair(indexPair), m_data(indexPair + 8), m_size(size), m_writer(writer),
          m_own(Segment::Load(indexPair, writer ? 0 : 4))
    {
        const std::uint32_t peer = LoadPeerIndex();
        // An index outside the ring is replaced by the own one, which makes the ring count as
        // empty.
        m_peer = peer < m_size ? peer : m_own;
    }

    std::uint32_t Buff::LoadPeerIndex() const { return Segment::Load(m_indexPair, m_writer ? 4 : 0); }

    std::uint32_t Buff::Used(std::uint32_t write, std::uint32_t read) const
    {
        // With m_size 16, write 3 and read 12, the data wraps: 3 + 16 - 12 = 7 bytes. Equal
        // indices mean empty.
        return write >= read ? write - read : write + m_size - read;
    }

    std::uint32_t Buff::UsedWith(std::uint32_t peer) const
    {
        return m_writer ? Used(m_own, peer) : Used(peer, m_own);
    }

    // The bytes in the ring shrink only by the reader's reading and grow
    // only by the writer's writing.
    bool Buff::TakePeerIndex()
    {
        const std::uint32_t peer = LoadPeerIndex();
        if (peer >= m_size)
        {
            return false;
        }
        // For a reader at 4 with m_size 16 and m_peer 10 (6 bytes), a new index 2 gives 14 and is
        // taken; 8 would give 4 and is refused, leaving m_peer as it was.
        const bool sound = m_writer ? UsedWith(peer) <= UsedWith(m_peer) : UsedWith(peer) >= UsedWith(m_peer);
        if (sound)
        {
            m_peer = peer;
        }
        return sound;
    }

    // One byte stays free, since a full ring would otherwise have equal indices and look empty.
    std::uint32_t Buff::BytesForWrite() const { return m_size - UsedWith(m_peer) - 1; }

    std::uint32_t Buff::BytesForRead() const { return UsedWith(m_peer); }

    void Buff::Write(const Platform::byte* data, std::uint32_t size)
    {
        ESS_ASSERT(m_writer);
        RunCopySeam();
        ESS_ASSERT(BytesForWrite() >= size);
        // With m_size 16 and m_own 12, 6 bytes go as 4 at the end and 2 at the start, and m_own
        // becomes 2.
        const std::uint32_t first = std::min(size, m_size - m_own);
        std::memcpy(m_data + m_own, data, first);
        std::uint32_t currOffs = (m_own + first) % m_size;
        if (first < size)
        {
            ESS_ASSERT(currOffs == 0);
            std::memcpy(m_data, data + first, size - first);
            currOffs = size - first;
        }
        m_own = currOffs;
        Segment::Store(m_indexPair, 0, m_own);
    }

    Utils::ByteArray Buff::Read(std::uint32_t size)
    {
        ESS_ASSERT(!m_writer);
        RunCopySeam();
        ESS_ASSERT(BytesForRead() >= size);
        Utils::ByteArray res(size);
        res.Resize(size);
        const std::uint32_t first = std::min(size, m_size - m_own);
        std::memcpy(res.Data(), m_data + m_own, first);
        std::uint32_t currOffs = (m_own + first) % m_size;
        if (first < size)
        {
            ESS_ASSERT(currOffs == 0);
            std::memcpy(res.Data() + first, m_data, size - first);
            currOffs = size - first;
        }
        m_own = currOffs;
        // Stored after the copy, because it hands the space back to the writer, which may
        // overwrite it at once.
        Segment::Store(m_indexPair, 4, m_own);
        return res;
    }
}
