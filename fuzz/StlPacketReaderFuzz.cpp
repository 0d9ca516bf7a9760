// Fuzzes the session-transport packet reader with a received byte stream cut
// into chunks, as a packet channel delivers it. The first byte chooses the
// chunk size, the rest is the stream. Properties: at most one packet per
// call; every packet found passes both CRC checks and stays within the data
// cap; and no byte is lost or invented: the bytes fed equal the bytes
// dropped, plus the bytes of the packets found, plus the bytes still buffered.

#include "SessTranspLayer/StlPacketSerializer.h"

#include <cstddef>
#include <cstdint>

namespace
{
    using SessTranspLayer::StlPacketSerializer;

    void Check(bool ok)
    {
        if (!ok)
        {
            __builtin_trap();
        }
    }

    std::size_t Account(StlPacketSerializer::ParseResult r)
    {
        std::size_t consumed = r.dropped;
        if (r.packet)
        {
            const SessTranspLayer::StlPacket& p = *r.packet;
            Check(p.m_dataSize <= StlPacketSerializer::c_maxDataSize);
            Check(p.m_data.Size() == p.m_dataSize);
            if (p.m_dataSize > 0)
            {
                Check(p.m_dataCrc == SessTranspLayer::StlCrc32(p.m_data.Data(), p.m_dataSize));
            }
            // Written again, the packet has the header CRC it was read with.
            const Utils::ByteArray again = StlPacketSerializer::Serialize(p);
            Check(SessTranspLayer::StlCrc32(again.Data(), 28) == p.m_headerCrc);
            consumed += again.Size();
        }
        return consumed;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
    {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64 * 29;
    ++data;
    --size;

    StlPacketSerializer reader;
    std::size_t consumed = 0;
    for (std::size_t at = 0; at < size; at += chunk)
    {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        StlPacketSerializer::ParseResult r = reader.ProcessData(Utils::ByteArray(data + at, n));
        bool packet = r.packet != nullptr;
        consumed += Account(std::move(r));
        while (packet)
        {
            r = reader.ProcessBuffered();
            packet = r.packet != nullptr;
            consumed += Account(std::move(r));
        }
        Check(consumed + reader.BufferedSize() == at + n);
    }
    return 0;
}
