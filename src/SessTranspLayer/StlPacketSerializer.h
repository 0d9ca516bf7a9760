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
        // The largest message the bridge accepts from outside (17 MiB): the
        // local WebSocket's 16 MiB message limit plus room for record and
        // packet headers.
        static constexpr std::uint32_t c_maxDataSize = 17u * 1024 * 1024;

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

        // Drops every buffered byte.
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
