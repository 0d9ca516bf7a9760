// ChunkAssembler: chunk sequences as a host may deliver them, well-formed or
// not, and what comes out: the messages, and a warning for every chunk or
// message that is dropped. No sequence may write past a message's buffer.

#include "VMware/Client/ChunkAssembler.h"

#include "VMware/Shared/ChannelApi.h"
#include "ZevLogV2/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using libVMware::UINT;
    // Short names keep the table rows readable. F | L marks a message that fits in one chunk and
    // appears as "flags 3" in the warnings.
    constexpr UINT F = libVMware::CHANNEL_FLAG_FIRST;
    constexpr UINT L = libVMware::CHANNEL_FLAG_LAST;

    struct Chunk
    {
        std::string bytes;  // "" with nullData false gives a zero length
        // The length the chunk claims for the whole message. It is independent of bytes, so a row
        // can announce too much, too little or an illegal value.
        UINT total;
        UINT flags;
        // Passes a null pointer but keeps the length of bytes, so the null check is tested apart
        // from the zero length.
        bool nullData = false;
    };

    // One row is a whole conversation with a freshly reset assembler: every chunk is fed, then
    // messages and warnings are compared complete and in order.
    struct Case
    {
        const char* name;
        std::vector<Chunk> chunks;
        std::vector<std::string> messages;  // in order
        std::vector<std::string> warnings;  // the texts, in order
    };

    std::string Big(std::size_t n, char c) { return std::string(n, c); }

    class ChunkAssemblerTest : public testing::Test
    {
    protected:
        // Declaration order matters: the log is built on the capture and the assembler on the log,
        // and they are destroyed in reverse.
        LogTest::CapturedRoot capture;
        ZevLogV2::Log log{capture.root.RootNode(), "DriverCore"};
        VMware::Client::ChunkAssembler assembler{log};

        // Adds the chunks one by one and collects each finished message. A null result means that
        // the chunk completed nothing, whether it was stored or refused.
        std::vector<std::string> Feed(const std::vector<Chunk>& chunks)
        {
            std::vector<std::string> out;
            for (const Chunk& c : chunks)
            {
                const void* data = c.nullData ? nullptr : c.bytes.data();
                const Utils::ByteArray m =
                    assembler.Add(data, static_cast<UINT>(c.bytes.size()), c.total, c.flags);
                if (!m.IsNull())
                {
                    // A size above the capacity would mean that bytes were written past the
                    // buffer.
                    EXPECT_LE(m.Size(), m.Capacity());
                    // Copied by size, since the buffer is not expected to end in a zero.
                    out.emplace_back(reinterpret_cast<const char*>(m.Data()), m.Size());
                }
            }
            return out;
        }

        // Strips the common prefix from the captured lines. A line from another logger or of
        // another level fails the check here, so the rows also prove that nothing else was logged.
        std::vector<std::string> Warnings() const
        {
            std::vector<std::string> res;
            const std::string prefix = "R.DriverCore|Warning|";
            for (const std::string& line : capture.Lines())
            {
                // rfind with position 0 can match at the start of the line only, which makes it a
                // prefix test.
                EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
                res.push_back(line.substr(prefix.size()));
            }
            return res;
        }
    };

    TEST_F(ChunkAssemblerTest, SequencesGiveTheirMessagesAndRefuseMalformedChunks)
    {
        const std::string full = Big(1600, 'x');
        std::string joined;
        // The cycling alphabet exposes chunks put in the wrong place: offset 1600 starts with 'o'
        // and offset 3200 with 'c', which a run of one letter would hide.
        for (int i = 0; i < 4000; ++i) joined += char('a' + i % 26);
        // Two rules explain most rows. The last flag closes a message even if it is short of its
        // total, so "ab" announced as 5 comes out as "ab". A refused chunk also drops the open
        // message: after "ab" of 6, the chunk claiming 20000000 is refused, the 2 bytes are
        // dropped, and "ef" starts a message of its own. A message opened without a first chunk
        // has room for that chunk alone, so "xy" followed by "z" overflows at 2 of 2 bytes.
        const Case cases[] = {
            {"one chunk first and last", {{"abc", 3, F | L}}, {"abc"}, {}},
            {"three chunks, nothing before the last",
             {{"ab", 6, F}, {"cd", 6, 0}, {"ef", 6, L}},
             {"abcdef"},
             {}},
            {"a message of exactly 1600 bytes", {{full.substr(0, 1000), 1600, F}, {full.substr(1000), 1600, L}}, {full}, {}},
            {"continuation without first starts a message of its own size", {{"xyz", 9, L}}, {"xyz"}, {}},
            {"continuation without first, then another: the second overflows",
             {{"xy", 9, 0}, {"z", 9, L}},
             {},
             {"OnDataReceived chunk length 1 overflows the message, chunk ignored",
              "OnDataReceived incomplete message dropped, 2 of 2 bytes"}},
            {"a complete message is closed: a later continuation starts anew",
             {{"ab", 2, F | L}, {"c", 1, L}},
             {"ab", "c"},
             {}},
            {"total 0", {{"ab", 0, F | L}}, {}, {"OnDataReceived total length 0 out of 1..17825792, chunk ignored"}},
            {"total above the largest message",
             {{"ab", 17825793, F | L}},
             {},
             {"OnDataReceived total length 17825793 out of 1..17825792, chunk ignored"}},
            {"packets joined into one message longer than a packet",
             {{joined.substr(0, 1600), 4000, F}, {joined.substr(1600, 1600), 4000, 0}, {joined.substr(3200), 4000, L}},
             {joined},
             {}},
            {"a long message whose first chunk passes one packet",
             {{joined.substr(0, 3000), 4000, F}, {joined.substr(3000), 4000, L}},
             {joined},
             {}},
            {"the largest message announced, fewer bytes sent", {{"ab", 17825792, F | L}}, {"ab"}, {}},
            {"a long message's continuations beyond its total",
             {{joined.substr(0, 1600), 2000, F}, {joined.substr(1600, 500), 2000, L}},
             {},
             {"OnDataReceived chunk length 500 overflows the message, chunk ignored",
              "OnDataReceived incomplete message dropped, 1600 of 2000 bytes"}},
            {"data longer than total",
             {{"abcd", 3, F | L}},
             {},
             {"OnDataReceived chunk length 4 above total length 3, chunk ignored"}},
            {"zero length", {{"", 3, F | L}}, {}, {"OnDataReceived empty chunk ignored, total 3, flags 3"}},
            {"null data", {{"abc", 3, F | L, true}}, {}, {"OnDataReceived empty chunk ignored, total 3, flags 3"}},
            {"continuations beyond the announced total",
             {{"ab", 4, F}, {"cd", 4, 0}, {"e", 4, L}},
             {},
             {"OnDataReceived chunk length 1 overflows the message, chunk ignored",
              "OnDataReceived incomplete message dropped, 4 of 4 bytes"}},
            {"first twice: the open message is dropped, the second one counts",
             {{"ab", 4, F}, {"wxyz", 4, F | L}},
             {"wxyz"},
             {"OnDataReceived first chunk while a message is open",
              "OnDataReceived incomplete message dropped, 2 of 4 bytes"}},
            {"a refused chunk drops the message it belonged to",
             {{"ab", 6, F}, {"cd", 20000000, 0}, {"ef", 6, L}},
             {"ef"},
             {"OnDataReceived total length 20000000 out of 1..17825792, chunk ignored",
              "OnDataReceived incomplete message dropped, 2 of 6 bytes"}},
            {"first and last with fewer bytes than announced", {{"ab", 5, F | L}}, {"ab"}, {}},
            {"the next message after a refusal arrives whole",
             {{"abcd", 3, F | L}, {"ok", 2, F | L}},
             {"ok"},
             {"OnDataReceived chunk length 4 above total length 3, chunk ignored"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // All rows share one fixture, so the log lines and the assembler's state are cleared
            // to keep one row from affecting the next.
            capture.Reset();
            assembler.Reset();
            // Feeding has to come before Warnings(), which reads what these calls logged.
            EXPECT_EQ(Feed(c.chunks), c.messages);
            EXPECT_EQ(Warnings(), c.warnings);
        }
    }

    // The buffer of a message is as large as announced, and the message is
    // handed on without a copy of its own: what the caller gets is that buffer.
    TEST_F(ChunkAssemblerTest, MessageBufferIsSizedByTheAnnouncedTotal)
    {
        // Two of five bytes have arrived, so nothing is returned and OpenSize counts the bytes
        // held, not the announced 5.
        EXPECT_TRUE(assembler.Add("ab", 2, 5, F).IsNull());
        EXPECT_EQ(assembler.OpenSize(), 2u);
        const Utils::ByteArray m = assembler.Add("cde", 3, 5, L);
        ASSERT_EQ(m.Size(), 5u);
        // Capacity equal to the total shows that the first chunk reserved all 5 bytes and that the
        // second did not make the buffer grow.
        EXPECT_EQ(m.Capacity(), 5u);
        // Handing the message over leaves nothing open.
        EXPECT_EQ(assembler.OpenSize(), 0u);
    }

    // A long message announced by a host is not allocated on its word: the
    // buffer starts at one packet's size and grows with what arrives.
    TEST_F(ChunkAssemblerTest, LongMessageGrowsWithItsBytesNotItsAnnouncement)
    {
        const std::string chunk(1600, 'q');
        // Announces the largest total that is accepted while sending a single packet of 1600
        // bytes.
        EXPECT_TRUE(assembler.Add(chunk.data(), 1600, 17825792, F).IsNull());
        EXPECT_EQ(assembler.OpenSize(), 1600u);
        EXPECT_TRUE(assembler.Add(chunk.data(), 1600, 17825792, 0).IsNull());
        const Utils::ByteArray m = assembler.Add("end", 3, 17825792, L);
        // 1600 + 1600 + 3 bytes arrived. The assertion stops the test on a shorter message, before
        // the read at offset 3200 below.
        ASSERT_EQ(m.Size(), 3203u);
        // Leaves room for growth by doubling, 1600 to 3200 to 6400, yet stays far below the
        // announced 17825792.
        EXPECT_LE(m.Capacity(), 6400u);
        // Offset 3200 is where the third chunk belongs, so this shows that growing the buffer kept
        // the write position right.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()) + 3200, 3), "end");
    }
}
