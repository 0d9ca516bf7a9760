/*
 * Turns packet headers into 25 big-endian bytes for sending and cuts whole packets back out of
 * received pieces. On the sending side MakeHeader and WriteHeader go through HeaderWriter. On the
 * receiving side Put queues pieces, and PeekPacket first takes a header, then its payload, through
 * PeekBytes, which removes what it hands out. A header already taken waits in m_header until
 * enough payload has arrived, so a call that returns an empty pointer may still have consumed
 * bytes.
 */
#include "MbProtocol/MbStream.h"

#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/MbPacket.h"
#include "Utils/RawCRC32.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace MbProtocol
{
    namespace
    {
        // Both constants size arrays at compile time, which HeaderSize() cannot do. A new header
        // field must raise them, or the unchecked HeaderWriter runs past the arrays.
        constexpr std::size_t c_crcCoveredSize = 17;
        constexpr std::size_t c_headerBytes = 25;

        // The header fields in stream order, big-endian.
        class HeaderWriter
        {
        public:
            explicit HeaderWriter(std::uint8_t* dst) : m_p(dst) {}

            void Put8(std::int8_t v) { *m_p++ = static_cast<std::uint8_t>(v); }

            void Put32(std::uint32_t v)
            {
                for (int shift = 24; shift >= 0; shift -= 8) *m_p++ = static_cast<std::uint8_t>(v >> shift);
            }

            // Writes 1 + 4 * 4 = 17 bytes, which must stay equal to c_crcCoveredSize. PeekHeader
            // reads the fields in this same order.
            void PutCovered(const PackHeader& h)
            {
                Put8(h.req);
                // Goes through the signed 32-bit value, so a bad command -1 travels as four 0xFF
                // bytes and is read back as -1.
                Put32(static_cast<std::uint32_t>(std::int32_t(h.cmd)));
                Put32(static_cast<std::uint32_t>(h.contextToDispatch));
                Put32(static_cast<std::uint32_t>(h.contextToReply));
                Put32(static_cast<std::uint32_t>(h.version));
            }

            std::size_t Written(const std::uint8_t* start) const { return static_cast<std::size_t>(m_p - start); }

        private:
            std::uint8_t* m_p;
        };

        class HeaderReader
        {
        public:
            explicit HeaderReader(const std::uint8_t* src) : m_p(src) {}

            std::int8_t Get8() { return static_cast<std::int8_t>(*m_p++); }

            std::uint32_t Get32()
            {
                std::uint32_t v = 0;
                // Earlier bytes move up as later ones arrive: 00 00 01 02 becomes 0x102, or 258.
                for (int i = 0; i < 4; ++i) v = (v << 8) | *m_p++;
                return v;
            }

        private:
            const std::uint8_t* m_p;
        };

        std::size_t SerialisedSize(const StreamPackHeader& h)
        {
            std::array<std::uint8_t, c_headerBytes> bytes{};
            HeaderWriter w(bytes.data());
            w.PutCovered(h);
            w.Put32(h.payloadSize);
            w.Put32(h.crc);
            return w.Written(bytes.data());
        }
    }

    std::size_t HeaderSize()
    {
        // Measured once by writing an empty header: 17 + 4 + 4 = 25.
        static const std::size_t c_size = SerialisedSize(StreamPackHeader());
        return c_size;
    }

    // Serialises the fields again, so the receiver can check a decoded header without keeping its
    // raw bytes. The start value and flag must match those in WriteHeader, or good headers would
    // be refused.
    std::uint32_t HeaderCrc(const PackHeader& header)
    {
        std::array<std::uint8_t, c_crcCoveredSize> bytes{};
        HeaderWriter(bytes.data()).PutCovered(header);
        return Utils::UpdateCRC32(bytes.data(), static_cast<int>(bytes.size()), 0xFFFFFFFF, true);
    }

    void WriteHeader(const PackHeader& header, std::uint32_t payloadSize, std::uint8_t* dst)
    {
        HeaderWriter w(dst);
        w.PutCovered(header);
        w.Put32(payloadSize);
        // Reads back the 17 bytes PutCovered has just stored in dst, so this has to follow that
        // call. The payload size, at offset 17, stays outside the sum.
        w.Put32(Utils::UpdateCRC32(dst, static_cast<int>(c_crcCoveredSize), 0xFFFFFFFF, true));
        ESS_ASSERT(w.Written(dst) == HeaderSize());
    }

    QByteArray MakeHeader(const PackHeader& header, std::uint32_t payloadSize)
    {
        QByteArray headerBytes(static_cast<int>(HeaderSize()), '\0');
        WriteHeader(header, payloadSize, reinterpret_cast<std::uint8_t*>(headerBytes.data()));
        return headerBytes;
    }

    // ------------------------------------------------------------------

    PackReceiver::PackReceiver(int version, const CommandList& incoming)
        : m_version(version), m_incoming(incoming)
    {
    }

    PackReceiver::~PackReceiver() = default;

    void PackReceiver::Put(const Utils::ByteArray& data)
    {
        if (data.IsNull() || data.Size() == 0) return;
        m_buffer.push_back(data);
        // m_bufferSize counts the bytes not yet taken: the sizes of all queued pieces less
        // m_frontOffset.
        m_bufferSize += data.Size();
    }

    boost::shared_ptr<Packet> PackReceiver::PeekPacket()
    {
        // With 30 bytes buffered and a 10-byte payload announced, the first call takes the 25
        // header bytes, finds 5 left and returns empty. The next call skips this block and only
        // compares the payload size, because m_bufferSize no longer includes the header.
        if (!m_header)
        {
            if (m_bufferSize < HeaderSize()) return boost::shared_ptr<Packet>();
            m_header = PeekHeader();
        }
        // A payload size of 0 passes at once, giving a packet with an empty payload.
        if (m_bufferSize < m_header->payloadSize) return boost::shared_ptr<Packet>();

        Utils::ByteArray payload(m_header->payloadSize);
        PeekPayload(m_header->payloadSize, payload);

        // The header is copied and cleared before the packet is built, because that step can
        // throw. The next call then starts at the following header instead of applying the old one
        // to new bytes.
        const StreamPackHeader header = *m_header;
        m_header.reset();
        return boost::make_shared<Packet>(m_version, header, payload, m_incoming);
    }

    StreamPackHeader PackReceiver::PeekHeader()
    {
        std::array<std::uint8_t, c_headerBytes> headerBytes{};
        std::size_t taken = 0;
        // A header may be spread over several pieces, so this can run more than once; taken marks
        // where the next part goes.
        PeekBytes(HeaderSize(), [&](const std::uint8_t* p, std::size_t n) {
            std::memcpy(headerBytes.data() + taken, p, n);
            taken += n;
        });
        if (taken != HeaderSize()) ESS_HALT(L"headerBytes.size() == HeaderSize()");

        HeaderReader r(headerBytes.data());
        StreamPackHeader header;
        header.req = r.Get8();
        header.cmd = static_cast<std::int32_t>(r.Get32());
        header.contextToDispatch = static_cast<ContextId>(r.Get32());
        header.contextToReply = static_cast<ContextId>(r.Get32());
        header.version = static_cast<std::int32_t>(r.Get32());
        header.payloadSize = r.Get32();
        header.crc = r.Get32();

        // Checked only after the bytes have left the buffer, so a throw here does not put them
        // back, and m_header stays empty.
        const std::uint32_t actual = HeaderCrc(header);
        if (actual != header.crc)
        {
            ESS_THROW(ESS::Exception, L"CRC code mismatch: actual(" + std::to_wstring(actual) + L") != expected(" +
                                          std::to_wstring(header.crc) + L")");
        }
        // The size is not covered by the CRC: a corrupt or hostile one must
        // not make the receiver wait for (and buffer) gigabytes.
        if (header.payloadSize > c_maxPayloadSize)
        {
            ESS_THROW(ESS::Exception, L"Payload size " + std::to_wstring(header.payloadSize) +
                                          L" is above the limit of " + std::to_wstring(c_maxPayloadSize));
        }
        return header;
    }

    void PackReceiver::PeekPayload(std::size_t n, Utils::ByteArray& dst)
    {
        PeekBytes(n, [&](const std::uint8_t* p, std::size_t size) { dst.Append(p, size, false); });
    }

    template<class F>
    void PackReceiver::PeekBytes(std::size_t n, F&& f)
    {
        const std::size_t bytesCount = n;
        ESS_ASSERT(bytesCount <= m_bufferSize);

        // The front array may have been taken in part: m_frontOffset of its
        // bytes are gone. Keeping an offset instead of cutting the tail into
        // new storage saves copying the rest of a large piece per packet.
        std::size_t bytesToExtract = n;
        while (bytesToExtract > 0 && !m_buffer.empty())
        {
            // A reference into the deque, valid only until pop_front below. The callback therefore
            // has to copy its bytes before it returns.
            const Utils::ByteArray& front = m_buffer.front();
            const std::size_t available = front.Size() - m_frontOffset;
            const std::size_t part = std::min(available, bytesToExtract);
            f(front.Data() + m_frontOffset, part);
            bytesToExtract -= part;
            // With pieces of 10 and 40 bytes and n = 25, the first round takes 10 and drops the
            // piece. The second takes 15 and leaves m_frontOffset at 15.
            if (part == available)
            {
                m_buffer.pop_front();
                m_frontOffset = 0;
            }
            else
            {
                m_frontOffset += part;
            }
        }
        ESS_ASSERT(bytesToExtract == 0);
        // Lowered once for the whole request, which keeps the count in step with the queue.
        m_bufferSize -= bytesCount;
    }
}
