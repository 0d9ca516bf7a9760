#pragma once
// SessTranspLayer::StlPacketSerializer: writes session packets and finds them
// again in a stream of received bytes.
//
// The reader resynchronises after damage: bytes before a magic are dropped,
// and a header or data CRC mismatch drops one byte and searches on; it reports
// only how many bytes it dropped. A header announcing more than c_maxDataSize
// bytes of data counts as a damaged header, so nothing is ever buffered or
// allocated for a size that no peer may send.
//
// One reader belongs to one connection and is used on its thread only.

#include "MbProtocol/MbStream.h"
#include "SessTranspLayer/StlPacket.h"
#include "Utils/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace SessTranspLayer
{
    class StlPacketSerializer
    {
    public:
        // The session packets carry the bridge's MbProtocol packets, one per
        // packet: the data cap is theirs, the largest payload an MbProtocol
        // receiver accepts plus its 25-byte header, so that every packet the
        // layer above accepts fits one session packet.
        static constexpr std::uint32_t c_mbHeaderSize = 25;
        static constexpr std::uint32_t c_maxDataSize = MbProtocol::c_maxPayloadSize + c_mbHeaderSize;

        struct ParseResult
        {
            std::unique_ptr<StlPacket> packet;  // at most one per call
            std::size_t dropped = 0;            // bytes dropped during the call
        };

        // The 32-byte header followed by the data. Fatal when the size field
        // disagrees with the data.
        static Utils::ByteArray Serialize(const StlPacket& p);

        // Appends the bytes (fatal when empty) and looks for one packet.
        ParseResult ProcessData(const Utils::ByteArray& data);

        // Looks for one more packet in the bytes already buffered, without new
        // input: so that packets that arrived together are not held back
        // until the next delivery.
        ParseResult ProcessBuffered();

        std::size_t BufferedSize() const { return m_buffer.size() - m_begin; }

        // Drops every buffered byte, and gives back the room a long packet
        // took.
        void Reset();

    private:
        enum class PassEnd
        {
            Packet,    // a packet was found
            Dropped,   // bytes were dropped; another pass may find more
            NeedMore,  // nothing dropped, the buffer holds no complete packet yet
        };

        ParseResult RunPasses();
        PassEnd Pass(ParseResult& res);
        const std::uint8_t* Begin() const { return m_buffer.data() + m_begin; }
        void Drop(std::size_t count, ParseResult& res);

        // Received bytes from m_begin on; consumed from the front, compacted
        // when the consumed part passes half of the buffer.
        std::vector<std::uint8_t> m_buffer;
        std::size_t m_begin = 0;
    };
}
