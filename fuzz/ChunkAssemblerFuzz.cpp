// Fuzzes the driver's joining of incoming channel chunks, with flags and
// lengths as a host may deliver them, true or false. The first input byte is
// the number of chunk events, then 7 bytes per event: flags (bit 0 first,
// bit 1 last, bit 2 a null data pointer), the chunk length (2 bytes,
// big-endian, up to 2047) and the announced total (4 bytes, big-endian, any
// value). The rest of the input is the chunks' bytes, taken in turn (a
// pattern once it runs out).
// Properties: no message is longer than the largest message or than its
// buffer; a message's buffer is never larger than one packet or twice its
// bytes, whatever total was announced (a total may pass one 1600-byte packet:
// a byte-stream server joins packets into one message); nothing is written
// past a buffer (the sanitizers watch); and every message equals what a plain
// model of the rules expects: the bytes of the chunks since the one that
// opened it.

#include "VMware/Client/ChunkAssembler.h"
#include "VMware/Shared/ChannelApi.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The largest message, and one packet: written out here rather than
    // taken from the code under test.
    constexpr std::size_t c_largest = 17825792;
    constexpr std::size_t c_packet = 1600;

    void Check(bool ok)
    {
        if (!ok)
        {
            __builtin_trap();
        }
    }

    // The rules, written plainly: chunks need data and 0 < length <= total
    // <= 17 MiB; a refused chunk drops the open message; a first chunk opens a
    // message of `total` bytes (dropping one that is open); a continuation
    // opens one of its own length when none is open, and drops the open one
    // when it would pass its size; a last chunk closes it.
    class Model
    {
    public:
        // The message this chunk completes, if any.
        bool Add(const std::uint8_t* data, std::uint32_t length, std::uint32_t total, std::uint32_t flags,
                 std::string& message)
        {
            if (data == nullptr || length == 0 || total == 0 || total > c_largest || length > total)
            {
                m_open = false;
                return false;
            }
            if ((flags & libVMware::CHANNEL_FLAG_FIRST) != 0)
            {
                m_open = true;
                m_bytes.clear();
                m_capacity = total;
            }
            else if (!m_open)
            {
                m_open = true;
                m_bytes.clear();
                m_capacity = length;
            }
            else if (m_bytes.size() + length > m_capacity)
            {
                m_open = false;
                return false;
            }
            m_bytes.append(reinterpret_cast<const char*>(data), length);
            if ((flags & libVMware::CHANNEL_FLAG_LAST) == 0)
            {
                return false;
            }
            m_open = false;
            message = m_bytes;
            return true;
        }

    private:
        bool m_open = false;
        std::string m_bytes;
        std::size_t m_capacity = 0;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Filler bytes for chunks longer than the input: one chunk's worth, with
    // room to shift it by up to 255.
    static const std::vector<std::uint8_t> pattern = [] {
        std::vector<std::uint8_t> bytes(0x800 + 256);
        for (std::size_t k = 0; k < bytes.size(); ++k)
        {
            bytes[k] = static_cast<std::uint8_t>(k * 31);
        }
        return bytes;
    }();
    static ZevLogV2::Log* log = [] {
        ZevLogV2::RootNode().SetLevel(0, true);
        return new ZevLogV2::Log(ZevLogV2::RootNode(), "DriverCore");
    }();

    constexpr std::size_t c_event = 7;
    if (size < 1)
    {
        return 0;
    }
    const std::size_t events = std::min<std::size_t>(data[0], (size - 1) / c_event);
    ++data;
    --size;
    const std::uint8_t* payload = data + events * c_event;
    std::size_t payloadLeft = size - events * c_event;

    VMware::Client::ChunkAssembler assembler(*log);
    Model model;
    std::vector<std::uint8_t> chunk;
    for (std::size_t i = 0; i < events; ++i)
    {
        const std::uint8_t* e = data + i * c_event;
        const std::uint32_t flags = e[0] & 3;
        const bool nullData = (e[0] & 4) != 0;
        const std::uint32_t length = ((e[1] << 8) | e[2]) & 0x7FF;
        const std::uint32_t total = (std::uint32_t(e[3]) << 24) | (e[4] << 16) | (e[5] << 8) | e[6];

        // Exactly `length` bytes, as a host delivers them: the input's own,
        // then the pattern shifted by the event's index. Copied whole, not
        // byte by byte, so that the run's time goes to the code under test.
        const std::size_t fromInput = std::min<std::size_t>(length, payloadLeft);
        chunk.resize(length);
        if (length > 0)
        {
            std::memcpy(chunk.data(), payload, fromInput);
            std::memcpy(chunk.data() + fromInput, pattern.data() + i % 256, length - fromInput);
        }
        payload += fromInput;
        payloadLeft -= fromInput;
        const std::uint8_t* bytes = nullData ? nullptr : chunk.data();

        const Utils::ByteArray got = assembler.Add(bytes, length, total, flags);
        std::string expected;
        const bool complete = model.Add(bytes, length, total, flags, expected);
        Check(got.IsNull() != complete);
        if (complete)
        {
            Check(got.Size() <= c_largest && got.Size() <= got.Capacity());
            Check(got.Capacity() <= std::max<std::size_t>(c_packet, 2 * got.Size()));
            Check(got.Size() == expected.size());
            Check(std::memcmp(got.Data(), expected.data(), expected.size()) == 0);
        }
        Check(assembler.OpenSize() <= c_largest);
    }
    return 0;
}
