// Fuzzes the packet receiver with a byte stream as it arrives from the
// desktop side, cut into pieces of sizes that the input also chooses. The
// first byte chooses the direction (a client's receiver accepts responses, a
// server's requests) and the piece sizes; the rest is the stream. After every
// piece the receiver is drained as the protocol object does, going on after
// each refused header or packet. The property is that nothing crashes,
// every exception is one that a bad packet may raise, each refusal consumes
// bytes (so draining ends), the buffered count stays within what was given,
// and every packet handed out holds its record.

#include "MbProtocol/MbPacket.h"
#include "MbProtocol/MbStream.h"
#include "NoStackTrace.h"
#include "ZevMeta/SampleRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace
{
    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    class Commands : public MbProtocol::CommandList
    {
    public:
        explicit Commands(bool isRequest) : CommandList(isRequest)
        {
            Add<SampleRecords::Tunnel::Data>();
            Add<SampleRecords::Tunnel::RemoteSideStatus>();
            Add<SampleRecords::Example>();
        }
    };

    const Commands g_requests(true);
    const Commands g_responses(false);

    void Drain(MbProtocol::PackReceiver& receiver)
    {
        for (;;)
        {
            const std::size_t before = receiver.BufferedSize();
            try
            {
                const boost::shared_ptr<MbProtocol::Packet> packet = receiver.PeekPacket();
                if (!packet) return;
                Require(packet->Data() != nullptr);
            }
            catch (const std::exception&)
            {
                Require(receiver.BufferedSize() < before);
            }
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    MbProtocol::PackReceiver receiver(1, (control & 1) ? g_requests : g_responses);
    // Piece sizes 1, 2, ... 128 in turn, starting from the control bits.
    std::size_t pieceSize = (control >> 1) + 1;
    std::size_t given = 0;
    for (std::size_t offset = 1; offset < size;)
    {
        const std::size_t n = std::min(pieceSize, size - offset);
        receiver.Put(Utils::ByteArray(data + offset, n));
        given += n;
        offset += n;
        Drain(receiver);
        Require(receiver.BufferedSize() <= given);
        pieceSize = pieceSize % 128 + 1;
    }
    return 0;
}
