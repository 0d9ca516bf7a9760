/*
 * Turns packets into bytes and finds them again in a received stream. Writing keeps no state;
 * reading appends each delivery to one buffer and runs passes over it until one yields a packet or
 * the rest is too short to decide. A call returns at most one packet, so after one is found the
 * caller goes on with ProcessBuffered until none comes back. Bytes given up on the way are counted
 * in the same result.
 */
#include "SessTranspLayer/StlPacketSerializer.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>
#include <cstring>

namespace SessTranspLayer
{
    namespace
    {
        // StlPacket::c_magic in wire order; the two must change together, or the reader would not
        // find what Serialize writes.
        constexpr std::uint8_t c_magicBytes[4] = {0x45, 0x00, 0x6F, 0xA9};
        constexpr std::size_t c_crcCovered = 28;
        // Room kept across packets; more than this, taken by a long packet,
        // is given back once the buffer empties.
        constexpr std::size_t c_keptCapacity = 64 * 1024;

        template<class T>
        std::uint8_t* PutBe(std::uint8_t* p, T value)
        {
            for (std::size_t i = 0; i < sizeof(T); ++i)
            {
                // Highest byte first, whatever the byte order of the host: a 16-bit 0x1234 is
                // shifted by 8, then by 0, and gives 12 34.
                p[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
            }
            return p + sizeof(T);
        }

        template<class T>
        T GetBe(const std::uint8_t* p)
        {
            T value = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
            {
                value = static_cast<T>((value << 8) | p[i]);
            }
            return value;
        }

        // Offset of the first magic in [p, p + size), or size when none.
        std::size_t FindMagic(const std::uint8_t* p, std::size_t size)
        {
            std::size_t at = 0;
            while (size - at >= sizeof(c_magicBytes))
            {
                // The last three bytes are left out of the search, so the four-byte compare below
                // stays inside the block: of 10 bytes, offsets 0 to 6 are searched, and a magic at
                // 6 ends at 9.
                const void* first = std::memchr(p + at, c_magicBytes[0], size - at - (sizeof(c_magicBytes) - 1));
                if (first == nullptr)
                {
                    break;
                }
                at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(first) - p);
                if (std::memcmp(p + at, c_magicBytes, sizeof(c_magicBytes)) == 0)
                {
                    return at;
                }
                ++at;
            }
            return size;
        }
    }

    Utils::ByteArray StlPacketSerializer::Serialize(const StlPacket& p)
    {
        ESS_ASSERT(p.m_data.Size() == p.m_dataSize);

        std::uint8_t header[StlPacket::c_headerSize];
        std::uint8_t* at = header;
        at = PutBe(at, p.m_magic);
        at = PutBe(at, p.m_srcId);
        at = PutBe(at, p.m_sessionId);
        at = PutBe(at, p.m_packetNum);
        at = PutBe(at, p.m_cmd);
        at = PutBe(at, p.m_dataSize);
        at = PutBe(at, p.m_dataCrc);
        // Has to come last: it covers the 28 bytes that the calls above have just written.
        PutBe(at, StlCrc32(header, c_crcCovered));

        Utils::ByteArray res(StlPacket::c_headerSize + p.m_dataSize);
        res.Append(header, sizeof(header), false);
        if (!p.m_data.IsEmpty())
        {
            res.Append(p.m_data.Data(), p.m_data.Size(), false);
        }
        return res;
    }

    StlPacketSerializer::ParseResult StlPacketSerializer::ProcessData(const Utils::ByteArray& data)
    {
        ESS_ASSERT(!data.IsEmpty());
        // Compacting only once half is consumed means that no more bytes are moved than were
        // consumed: with 600 of 1000 consumed, 400 move.
        if (m_begin > 0 && m_begin * 2 >= m_buffer.size())
        {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin));
            m_begin = 0;
        }
        m_buffer.insert(m_buffer.end(), data.Data(), data.Data() + data.Size());
        return RunPasses();
    }

    StlPacketSerializer::ParseResult StlPacketSerializer::ProcessBuffered()
    {
        return RunPasses();
    }

    void StlPacketSerializer::Reset()
    {
        if (m_buffer.capacity() > c_keptCapacity)
        {
            // clear() alone would keep the capacity; swapping with an empty vector releases it.
            std::vector<std::uint8_t>().swap(m_buffer);
        }
        m_buffer.clear();
        m_begin = 0;
    }

    StlPacketSerializer::ParseResult StlPacketSerializer::RunPasses()
    {
        ParseResult res;
        // The loop ends because each Dropped pass has moved m_begin forward. The dropped count
        // adds up over the passes.
        while (Pass(res) == PassEnd::Dropped)
        {
        }
        return res;
    }

    void StlPacketSerializer::Drop(std::size_t count, ParseResult& res)
    {
        m_begin += count;
        res.dropped += count;
        if (m_begin == m_buffer.size())
        {
            Reset();
        }
    }

    StlPacketSerializer::PassEnd StlPacketSerializer::Pass(ParseResult& res)
    {
        std::size_t avail = BufferedSize();
        if (avail < sizeof(c_magicBytes))
        {
            return PassEnd::NeedMore;
        }

        const std::size_t magicAt = FindMagic(Begin(), avail);
        // Without a magic the last three bytes stay, since they may be the start of one split
        // between two deliveries: of 10 such bytes, 7 go.
        const std::size_t skip = magicAt == avail ? avail - (sizeof(c_magicBytes) - 1) : magicAt;
        if (skip > 0)
        {
            Drop(skip, res);
            avail -= skip;
        }
        if (avail < StlPacket::c_headerSize)
        {
            // After a skip the caller runs another pass, which finds the magic at offset 0, or too
            // few bytes for one, and then answers NeedMore.
            return skip > 0 ? PassEnd::Dropped : PassEnd::NeedMore;
        }

        // Taken after the skip, which moves m_begin; the pointer holds until the next Drop or
        // Reset.
        const std::uint8_t* h = Begin();
        const std::uint32_t headerCrc = GetBe<std::uint32_t>(h + 28);
        const std::uint32_t dataSize = GetBe<std::uint32_t>(h + 20);
        // A size above the cap is as bad as a damaged header: no peer sends
        // it, and waiting for it would stall the stream.
        if (StlCrc32(h, c_crcCovered) != headerCrc || dataSize > c_maxDataSize)
        {
            // Only one byte goes, not the announced length: the size may itself be damaged, and a
            // good packet may begin inside the bytes it spans.
            Drop(1, res);
            return PassEnd::Dropped;
        }
        if (avail < StlPacket::c_headerSize + dataSize)
        {
            return skip > 0 ? PassEnd::Dropped : PassEnd::NeedMore;
        }

        const std::uint32_t dataCrc = GetBe<std::uint32_t>(h + 24);
        Utils::ByteArray data;
        if (dataSize != 0)
        {
            const std::uint8_t* d = h + StlPacket::c_headerSize;
            if (StlCrc32(d, dataSize) != dataCrc)
            {
                Drop(1, res);
                return PassEnd::Dropped;
            }
            data = Utils::ByteArray(d, dataSize);
        }

        StlPacket::Fields f;
        f.srcId = GetBe<std::uint64_t>(h + 4);
        f.sessionId = GetBe<std::uint32_t>(h + 12);
        f.packetNum = GetBe<std::uint16_t>(h + 16);
        f.cmd = GetBe<std::uint16_t>(h + 18);
        f.dataSize = dataSize;
        f.dataCrc = dataCrc;
        f.headerCrc = headerCrc;
        res.packet = std::make_unique<StlPacket>(f, data);

        // Moved on only after the fields are read, because Reset may free the memory h points
        // into. Drop is not used here, as it would count the packet's bytes as dropped.
        m_begin += StlPacket::c_headerSize + dataSize;
        if (m_begin == m_buffer.size())
        {
            Reset();
        }
        return PassEnd::Packet;
    }
}
