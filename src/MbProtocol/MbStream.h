#pragma once
// MbProtocol packets on a byte stream. Each packet is a 25-byte header
// followed by a record body (ZevMetaMsgpackSerializer); the peer inside the
// virtual desktop reads and writes the same bytes. The header, big-endian,
// without padding:
//
//     offset  0  req                (1 byte, signed; non-zero = request)
//     offset  1  cmd                (4)
//     offset  5  contextToDispatch  (4)
//     offset  9  contextToReply     (4)
//     offset 13  version            (4)
//     offset 17  payloadSize        (4, unsigned)
//     offset 21  crc                (4, unsigned): CRC-32 of bytes 0..16 only
//
// MakePacket builds one packet in one array; PackReceiver cuts packets back
// out of received pieces of any size. Everything here runs on the caller's
// thread; a receiver belongs to its MbProto's thread.

#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaMsgpackSerializer.h"

#include <QByteArray>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>

namespace MbProtocol
{
    class CommandList;
    class Packet;

    using ContextId = std::int32_t;

    // A command number: the record type's position in its command list.
    class CommandId
    {
    public:
        constexpr CommandId() = default;
        constexpr CommandId(std::int32_t value) : m_value(value) {}

        constexpr operator std::int32_t() const { return m_value; }
        constexpr bool IsBad() const { return m_value < 0; }

    private:
        std::int32_t m_value = -1;
    };

    // What a sender chooses and a receiver validates.
    struct PackHeader
    {
        std::int8_t req = 0;
        CommandId cmd = 0;
        ContextId contextToDispatch = 0;
        ContextId contextToReply = 0;
        std::int32_t version = 0;
    };

    struct StreamPackHeader : PackHeader
    {
        std::uint32_t payloadSize = 0;
        std::uint32_t crc = 0;
    };

    // The largest payload a receiver accepts: every message the bridge
    // carries fits, with room for record and packet headers.
    constexpr std::uint32_t c_maxPayloadSize = 17u * 1024u * 1024u;

    // 25: the size of a serialised StreamPackHeader.
    std::size_t HeaderSize();

    // The CRC-32 of the header's first 17 bytes as serialised.
    std::uint32_t HeaderCrc(const PackHeader& header);

    // The 25 header bytes, with the CRC.
    QByteArray MakeHeader(const PackHeader& header, std::uint32_t payloadSize);

    // Writes the 25 header bytes to dst (HeaderSize() bytes of room).
    void WriteHeader(const PackHeader& header, std::uint32_t payloadSize, std::uint8_t* dst);

    // A whole packet: the header room is reserved first, the body appended
    // after it, then the header made and copied over the room.
    template<class T>
    Utils::ByteArray MakePacket(const PackHeader& header, const T& record)
    {
        Utils::ByteArray serealizedData(HeaderSize());
        serealizedData.Resize(HeaderSize());
        ZevMeta::ZevMetaMsgpackSerializer::Serialize(record, serealizedData);
        ESS_ASSERT(serealizedData.Size() - HeaderSize() <= UINT32_MAX);
        const QByteArray headerBytes =
            MakeHeader(header, static_cast<std::uint32_t>(serealizedData.Size() - HeaderSize()));
        if (static_cast<std::size_t>(headerBytes.size()) != HeaderSize())
        {
            ESS_HALT(L"headerBytes.size() == HeaderSize()");
        }
        ESS_ASSERT(serealizedData.Size() >= HeaderSize());
        std::memcpy(serealizedData.Data(), headerBytes.constData(), HeaderSize());
        return serealizedData;
    }

    // Reassembles packets from received pieces. Waits for a header, then for
    // its payload; PeekPacket hands out at most one packet per call.
    class PackReceiver
    {
    public:
        PackReceiver(int version, const CommandList& incoming);
        PackReceiver(const PackReceiver&) = delete;
        PackReceiver& operator=(const PackReceiver&) = delete;
        ~PackReceiver();

        // Queues the bytes, sharing their storage; empty arrays are ignored.
        void Put(const Utils::ByteArray& data);

        // The next complete packet, validated and decoded, or an empty
        // pointer while the buffered bytes do not hold one. Throws
        // ESS::Exception for a header whose CRC fails or whose payload size
        // is above c_maxPayloadSize (its 25 bytes are gone), and
        // BadIncomingPacket for a packet that does not validate or decode
        // (its header and payload are gone). Bytes still buffered stay.
        boost::shared_ptr<Packet> PeekPacket();

        std::size_t BufferedSize() const { return m_bufferSize; }

    private:
        StreamPackHeader PeekHeader();
        void PeekPayload(std::size_t n, Utils::ByteArray& dst);

        // Hands the n oldest buffered bytes to f, in pieces, and removes them.
        // (Defined in MbStream.cpp, its only user.)
        template<class F>
        void PeekBytes(std::size_t n, F&& f);

        const int m_version;
        const CommandList& m_incoming;
        std::size_t m_bufferSize = 0;
        std::deque<Utils::ByteArray> m_buffer;
        std::size_t m_frontOffset = 0;     // bytes of m_buffer.front() already taken
        std::optional<StreamPackHeader> m_header;     // read, its payload awaited
    };
}
