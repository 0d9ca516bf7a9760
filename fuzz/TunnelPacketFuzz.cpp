// Fuzzes one end of the tunnel with a byte stream as it arrives from the
// other side, cut into pieces whose sizes the input chooses: the packet
// receiver, record decoding, and the text of every Data record, inflated
// when it travels compressed. The first byte chooses the end (its bit 0: the
// desktop end, which accepts requests; else the plug-in end) and the piece
// sizes. After every exception the stream is drained as the virtual-channel
// leg does, with calls that bring no new bytes, until one returns normally.
// The property is that nothing crashes, every exception is one a bad packet
// or stream may raise, draining ends, and no inflated text exceeds the
// bridge's message bound.

#include "NoStackTrace.h"
#include "VdiCommon/RoadBounds.h"
#include "OrvaneVdi/Common/TunnelText.h"
#include "OrvaneVdi/Common/VirtChProto.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    class Owner : public OrvaneVdi::VirtChTunnel::IOwner
    {
    public:
        void OnPacket(const MbProtocol::Packet& packet) override
        {
            using namespace OrvaneVdi::VirtChTunnel;
            if (const boost::shared_ptr<Data> record = packet.As<Data>())
            {
                const std::string text = DataText(*record);
                Require(text.size() <= VdiCommon::RoadBounds::c_maxMessage);
                Utils::Utf8ToWstring(text);
            }
            else
            {
                Require(packet.As<RemoteSideStatus>() != nullptr);
            }
        }

        void Send(const Utils::ByteArray&) override {}
    };

    // Hands bytes to the end; after a refusal, drains what is still buffered.
    void Deliver(OrvaneVdi::VirtChTunnel::VirtChProto& proto, Utils::ByteArray bytes)
    {
        for (int refusals = 0;; ++refusals)
        {
            Require(refusals < 1000000);
            try
            {
                proto.PutData(bytes);
                return;
            }
            catch (const ESS::Exception&)
            {
                bytes = Utils::ByteArray();
            }
        }
    }

    ZevLogV2::Log* g_node = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    // Every packet is logged at Info; the fuzzer measures the parsing, not
    // the log outputs.
    ZevLogV2::RootNode().SetLevel(0, true);
    g_node = new ZevLogV2::Log(ZevLogV2::RootNode(), "Fuzz");     // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    Owner owner;
    OrvaneVdi::VirtChTunnel::VirtChProto proto((control & 1) != 0, *g_node, owner);
    const std::size_t pieceSize = (control >> 1) + 1;
    for (std::size_t offset = 1; offset < size;)
    {
        const std::size_t n = std::min(pieceSize, size - offset);
        Deliver(proto, Utils::ByteArray(data + offset, n));
        offset += n;
    }
    return 0;
}
