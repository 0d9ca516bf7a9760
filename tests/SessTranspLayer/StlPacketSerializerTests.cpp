/*
 * Checks the packet writer and the incremental reader against byte images written out by hand, so
 * that an error made alike in both would still show. The same table of packets serves as expected
 * output of the writer, as input of the reader and, by index, as building material for split,
 * joined and damaged streams. A reader holds state between calls: ProcessData adds bytes and
 * yields at most one packet, ProcessBuffered goes on with what is left over, and the dropped count
 * and the buffered size account for the rest. Each scenario therefore starts with a reader of its
 * own. Misuse that ends the process is checked last, through death tests.
 */
#include "SessTranspLayer/StlPacketSerializer.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using SessTranspLayer::StlCmd;
    using SessTranspLayer::StlPacket;
    using SessTranspLayer::StlPacketSerializer;

    // Takes three characters a byte, two digits and a separator, so "45 00" gives two bytes. The
    // separator after the last byte may be present or absent. A literal continued on a second line
    // needs the space at the end of the first, or all later digits would be read out of step.
    Utils::ByteArray FromHex(const std::string& hex)
    {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
        {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        return Utils::ByteArray(bytes.data(), bytes.size());
    }

    // Empty text becomes a default-constructed array, the form in which a packet without data is
    // built and compared here.
    Utils::ByteArray Bytes(const std::string& s)
    {
        return s.empty() ? Utils::ByteArray() : Utils::ByteArray(s);
    }

    Utils::ByteArray Concat(const std::vector<Utils::ByteArray>& parts)
    {
        Utils::ByteArray all(std::size_t(0));
        for (const Utils::ByteArray& p : parts)
        {
            if (!p.IsEmpty())
            {
                all.Append(p, true);
            }
        }
        return all;
    }

    // There is no bounds check: from + count must stay within the array, as the callers see to.
    Utils::ByteArray Slice(const Utils::ByteArray& a, std::size_t from, std::size_t count)
    {
        return Utils::ByteArray(a.Data() + from, count);
    }

    // A header with a valid header CRC that announces `dataSize` bytes of
    // data, written by hand since the writer refuses a size without its data.
    Utils::ByteArray HeaderAnnouncing(std::uint32_t dataSize)
    {
        // A real one-byte packet supplies the magic and the other fields; only its 32 header bytes
        // are kept.
        Utils::ByteArray header = Slice(StlPacketSerializer::Serialize(
                                            StlPacket(3, 4, 5, StlCmd::cmdData, Utils::ByteArray(std::string("x")))),
                                        0, 32);
        // The size goes in big-endian at bytes 20 to 23: for 0x01020304 the shifts are 24, 16, 8
        // and 0, which store 01 02 03 04.
        for (int i = 0; i < 4; ++i)
        {
            header.Data()[20 + i] = static_cast<std::uint8_t>(dataSize >> (8 * (3 - i)));
        }
        // Computed after the size is patched, because the sum covers bytes 0 to 27. With the old
        // sum the header would be refused as damaged, and the size check would not be what the
        // tests exercise.
        const std::uint32_t crc = SessTranspLayer::StlCrc32(header.Data(), 28);
        for (int i = 0; i < 4; ++i)
        {
            header.Data()[28 + i] = static_cast<std::uint8_t>(crc >> (8 * (3 - i)));
        }
        return header;
    }

    // The fields of one packet and the exact bytes they must become, in the lower-case,
    // space-separated form that ToString(0, 0) is compared with.
    struct Golden
    {
        StlCmd::EnumType cmd;
        SessTranspLayer::SrcId src;
        std::uint32_t session;
        std::uint16_t num;
        std::string data;
        std::string hex;
    };

    // One packet of every kind, written by hand from the format: big-endian
    // fields, data CRC at 24, header CRC over bytes 0..27 at 28.
    const std::vector<Golden>& GoldenPackets()
    {
        // Tests pick entries by position, so the order matters: 4 and 5 are data-less packets of
        // 32 bytes, 6 is 37 bytes long and 7 is 52. A new entry belongs at the end. As an example
        // of the layout, number 300 in the last entry stands at bytes 16 and 17 as 01 2c, and its
        // 20 data bytes are announced at 20 to 23 as 00 00 00 14.
        static const std::vector<Golden> g = {
            {StlCmd::cmdConnect, 0x0123456789ABCDEF, 0x11223344, 0, "",
             "45 00 6f a9 01 23 45 67 89 ab cd ef 11 22 33 44 00 00 00 00 00 00 00 00 00 00 00 00 69 26 7a 31"},
            {StlCmd::cmdConnected, 0xFEDCBA9876543210, 0x11223344, 0, "",
             "45 00 6f a9 fe dc ba 98 76 54 32 10 11 22 33 44 00 00 00 01 00 00 00 00 00 00 00 00 d2 49 3f df"},
            {StlCmd::cmdDisc, 1, 7, 65535, "",
             "45 00 6f a9 00 00 00 00 00 00 00 01 00 00 00 07 ff ff 00 02 00 00 00 00 00 00 00 00 40 0d c3 4c"},
            {StlCmd::cmdDisconnected, 2, 8, 1, "",
             "45 00 6f a9 00 00 00 00 00 00 00 02 00 00 00 08 00 01 00 03 00 00 00 00 00 00 00 00 ce 30 64 b1"},
            {StlCmd::cmdPing, 0x0123456789ABCDEF, 0x11223344, 5, "",
             "45 00 6f a9 01 23 45 67 89 ab cd ef 11 22 33 44 00 05 00 04 00 00 00 00 00 00 00 00 45 9d 87 7f"},
            {StlCmd::cmdPong, 0xFEDCBA9876543210, 0x11223344, 6, "",
             "45 00 6f a9 fe dc ba 98 76 54 32 10 11 22 33 44 00 06 00 05 00 00 00 00 00 00 00 00 67 10 a4 90"},
            {StlCmd::cmdData, 0x0123456789ABCDEF, 0x11223344, 7, "hello",
             "45 00 6f a9 01 23 45 67 89 ab cd ef 11 22 33 44 00 07 00 06 00 00 00 05 36 10 a6 86 ce 07 a0 3f "
             "68 65 6c 6c 6f"},
            {StlCmd::cmdData, 42, 99, 300, "ABCDEFGHIJKLMNOPQRST",
             "45 00 6f a9 00 00 00 00 00 00 00 2a 00 00 00 63 01 2c 00 06 00 00 00 14 21 16 f9 ee 64 0a 04 88 "
             "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54"},
        };
        return g;
    }

    Utils::ByteArray GoldenBytes(std::size_t i)
    {
        return FromHex(GoldenPackets()[i].hex);
    }

    // Compares every field with the table entry. Callers must have made sure that there is a
    // packet before they dereference it.
    void ExpectPacketIs(const StlPacket& p, const Golden& g)
    {
        EXPECT_EQ(p.m_magic, 0x45006FA9u);
        EXPECT_EQ(p.m_srcId, g.src);
        EXPECT_EQ(p.m_sessionId, g.session);
        EXPECT_EQ(p.m_packetNum, g.num);
        EXPECT_EQ(p.m_cmd, static_cast<std::uint16_t>(g.cmd));
        EXPECT_EQ(p.m_dataSize, g.data.size());
        EXPECT_EQ(p.m_data, Bytes(g.data));
        // A packet without data must carry a null array, which the comparison of contents above
        // does not state by itself.
        EXPECT_EQ(p.m_data.IsNull(), g.data.empty());
    }

    TEST(StlPacketSerializerTests, EveryPacketKindIsWrittenExactlyAndReadBack)
    {
        for (const Golden& g : GoldenPackets())
        {
            SCOPED_TRACE(g.hex);
            const StlPacket p(g.src, g.session, g.num, g.cmd, Bytes(g.data));
            const Utils::ByteArray wire = StlPacketSerializer::Serialize(p);
            // Compared as text, so a mismatch prints both byte sequences in readable form.
            EXPECT_EQ(wire.ToString(0, 0), g.hex);

            StlPacketSerializer reader;
            StlPacketSerializer::ParseResult r = reader.ProcessData(wire);
            ASSERT_TRUE(r.packet);
            EXPECT_EQ(r.dropped, 0u);
            ExpectPacketIs(*r.packet, g);
            EXPECT_EQ(reader.BufferedSize(), 0u);
        }
    }

    TEST(StlPacketSerializerTests, LogTextNamesTheCommandOrItsNumber)
    {
        EXPECT_EQ(StlPacket(1, 99, 300, StlCmd::cmdData, Bytes("abc")).ToLogString(),
                  "Cmd:cmdData, SessionId:99, num:300, sz:3");
        StlPacket odd(1, 5, 0, StlCmd::cmdPing, Utils::ByteArray());
        // The command is overwritten after construction, since the constructor is given a named
        // one; 9 lies outside the named values and has to appear as a number.
        odd.m_cmd = 9;
        EXPECT_EQ(odd.ToLogString(), "Cmd:9, SessionId:5, num:0, sz:0");
    }

    // Every packet of a stream comes out once, in order, whatever the chunking.
    TEST(StlPacketSerializerTests, StreamFedInChunksOfEverySizeYieldsEveryPacketInOrder)
    {
        std::vector<Utils::ByteArray> parts;
        for (std::size_t i = 0; i < GoldenPackets().size(); ++i)
        {
            parts.push_back(GoldenBytes(i));
        }
        const Utils::ByteArray stream = Concat(parts);
        // The stream is 281 bytes long (six packets of 32, one of 37, one of 52), so the sizes run
        // from single bytes to everything in one call, and the cuts fall at each offset of a
        // header and of the data.
        for (std::size_t chunk = 1; chunk <= stream.Size(); ++chunk)
        {
            SCOPED_TRACE(chunk);
            StlPacketSerializer reader;
            std::size_t found = 0;
            // Checks one result and tells whether it held a packet, which is what keeps the
            // draining loop below going.
            const auto take = [&](StlPacketSerializer::ParseResult r) -> bool {
                EXPECT_EQ(r.dropped, 0u);
                if (r.packet)
                {
                    // Guards the table index, and the false also ends the draining loop if the
                    // reader keeps producing packets.
                    if (found >= GoldenPackets().size())
                    {
                        ADD_FAILURE() << "more packets than were sent";
                        return false;
                    }
                    ExpectPacketIs(*r.packet, GoldenPackets()[found]);
                    ++found;
                }
                return r.packet != nullptr;
            };
            for (std::size_t at = 0; at < stream.Size(); at += chunk)
            {
                if (take(reader.ProcessData(Slice(stream, at, std::min(chunk, stream.Size() - at)))))
                {
                    // One chunk may complete several packets while ProcessData hands out only the
                    // first. With the whole stream in one chunk, seven more come from here and the
                    // next call finds none; without this loop they would stay in the buffer.
                    while (take(reader.ProcessBuffered()))
                    {
                    }
                }
            }
            EXPECT_EQ(found, GoldenPackets().size());
            EXPECT_EQ(reader.BufferedSize(), 0u);
        }
    }

    TEST(StlPacketSerializerTests, ByteAtATimeGivesNothingUntilTheLastByte)
    {
        const Utils::ByteArray wire = GoldenBytes(6);
        StlPacketSerializer reader;
        for (std::size_t i = 0; i < wire.Size(); ++i)
        {
            StlPacketSerializer::ParseResult r = reader.ProcessData(Slice(wire, i, 1));
            EXPECT_EQ(r.dropped, 0u);
            // The header is complete after 32 bytes, but the packet may appear only with byte 37,
            // the last of its five data bytes.
            EXPECT_EQ(r.packet != nullptr, i + 1 == wire.Size());
        }
    }

    TEST(StlPacketSerializerTests, OneCallYieldsOnePacketAndTheBufferedPassTheNext)
    {
        StlPacketSerializer reader;
        StlPacketSerializer::ParseResult r = reader.ProcessData(Concat({GoldenBytes(4), GoldenBytes(5)}));
        ASSERT_TRUE(r.packet);
        ExpectPacketIs(*r.packet, GoldenPackets()[4]);
        // The second packet, 32 bytes, is still waiting whole in the buffer.
        EXPECT_EQ(reader.BufferedSize(), 32u);
        r = reader.ProcessBuffered();
        ASSERT_TRUE(r.packet);
        ExpectPacketIs(*r.packet, GoldenPackets()[5]);
        EXPECT_FALSE(reader.ProcessBuffered().packet);
    }

    // Damage is skipped and the next good packet is found; the dropped count
    // says how many bytes were lost on the way.
    TEST(StlPacketSerializerTests, DamageIsSkippedAndTheNextGoodPacketFound)
    {
        const Utils::ByteArray good = GoldenBytes(7);
        // Flips a single bit, which is enough to make the CRC over that byte fail.
        const auto corrupted = [](Utils::ByteArray a, std::size_t at) {
            a.Data()[at] ^= 0x10;
            return a;
        };
        // A CRC-valid header whose data never comes: the next packet is taken
        // as its data, fails the data CRC, and is then found by the search.
        const Utils::ByteArray truncated = Slice(GoldenBytes(6), 0, 34);

        struct Case
        {
            std::string name;
            Utils::ByteArray input;
            std::size_t dropped;
        };
        // The count is the distance to the good packet's first byte. In the second case 45 45, 45
        // 00 6f 45 and the last 45 each start like the magic and fail, so all 5 bytes go. Byte 9
        // lies in the source id, byte 30 in the header CRC and byte 35 in the data, where the
        // whole 37-byte packet is lost.
        const std::vector<Case> cases = {
            {"five bytes of garbage", Concat({FromHex("01 02 03 04 05 "), good}), 5},
            {"garbage holding a magic's first byte", Concat({FromHex("45 45 00 6f 45 "), good}), 5},
            {"corrupted header byte", Concat({corrupted(GoldenBytes(0), 9), good}), 32},
            {"corrupted header CRC", Concat({corrupted(GoldenBytes(1), 30), good}), 32},
            {"corrupted data byte", Concat({corrupted(GoldenBytes(6), 35), good}), 37},
            {"truncated packet", Concat({truncated, good}), 34},
            {"data size above the cap", Concat({HeaderAnnouncing(StlPacketSerializer::c_maxDataSize + 1), good}), 32},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StlPacketSerializer reader;
            StlPacketSerializer::ParseResult r = reader.ProcessData(c.input);
            ASSERT_TRUE(r.packet);
            ExpectPacketIs(*r.packet, GoldenPackets()[7]);
            EXPECT_EQ(r.dropped, c.dropped);
        }
    }

    TEST(StlPacketSerializerTests, GarbageWithoutMagicKeepsItsLastThreeBytes)
    {
        StlPacketSerializer reader;
        StlPacketSerializer::ParseResult r = reader.ProcessData(FromHex("01 02 03 04 05 06 07 08 09 0a "));
        EXPECT_FALSE(r.packet);
        // The magic has four bytes, so the last three of the ten could be the start of one
        // completed by the next call. They must stay, and 7 are dropped.
        EXPECT_EQ(r.dropped, 7u);
        EXPECT_EQ(reader.BufferedSize(), 3u);
        reader.Reset();
        EXPECT_EQ(reader.BufferedSize(), 0u);
    }

    TEST(StlPacketSerializerTests, HeaderAboveTheCapIsNotWaitedFor)
    {
        const Utils::ByteArray header = HeaderAnnouncing(0xFFFFFFFF);
        StlPacketSerializer reader;
        StlPacketSerializer::ParseResult r = reader.ProcessData(header);
        EXPECT_FALSE(r.packet);
        // A reader that believed the size would keep all 32 bytes and wait for data, blocking the
        // stream. Here the header is given up at once and searched like garbage: 29 bytes go and 3
        // stay.
        EXPECT_EQ(r.dropped, 29u);
        EXPECT_EQ(reader.BufferedSize(), 3u);
    }

    // Every MbProtocol packet the layer above accepts, its header included,
    // fits one session packet; a byte more does not.
    TEST(StlPacketSerializerTests, DataCapHoldsTheLargestMbProtocolPacket)
    {
        EXPECT_EQ(std::size_t(StlPacketSerializer::c_maxDataSize),
                  std::size_t(MbProtocol::c_maxPayloadSize) + MbProtocol::HeaderSize());
        // The cap itself must pass and one byte more must not. Both sizes go through Serialize, so
        // the limit under test is the reader's.
        for (const std::size_t size : {std::size_t(StlPacketSerializer::c_maxDataSize),
                                       std::size_t(StlPacketSerializer::c_maxDataSize) + 1})
        {
            SCOPED_TRACE(size);
            Utils::ByteArray data(size);
            data.Resize(size);
            std::fill(data.Data(), data.Data() + size, Platform::byte(0x5A));
            StlPacketSerializer reader;
            const StlPacketSerializer::ParseResult r =
                reader.ProcessData(StlPacketSerializer::Serialize(StlPacket(1, 2, 3, StlCmd::cmdData, data)));
            EXPECT_EQ(bool(r.packet), size <= StlPacketSerializer::c_maxDataSize);
            if (r.packet)
            {
                EXPECT_EQ(r.packet->m_data, data);
                EXPECT_EQ(reader.BufferedSize(), 0u);
            }
        }
    }

    TEST(StlPacketSerializerTests, UnknownCommandIsHandedOnUnchanged)
    {
        StlPacket p(1, 2, 3, StlCmd::cmdPing, Utils::ByteArray());
        // Not a named command, yet the CRCs are valid because the packet is serialized after the
        // change. The reader checks the framing and leaves judging the command to its user.
        p.m_cmd = 9;
        StlPacketSerializer reader;
        StlPacketSerializer::ParseResult r = reader.ProcessData(StlPacketSerializer::Serialize(p));
        ASSERT_TRUE(r.packet);
        EXPECT_EQ(r.packet->m_cmd, 9);
    }

    TEST(StlPacketSerializerTests, MisuseIsFatal)
    {
        // The failed condition must stand alone between the markers, so a death from another check
        // does not pass for the expected one.
        const auto fatal = [](const std::string& text) { return TestSupport::ContainsInOrder({">>>\n" + text + "\n<<<"}); };
        TestSupport::ExpectDeaths({
            {"empty input", [] { StlPacketSerializer().ProcessData(Utils::ByteArray(std::size_t(0))); }, SIGTERM,
             fatal("!data.IsEmpty()")},
            {"size field disagrees with the data",
             [] {
                 StlPacket p(1, 2, 3, StlCmd::cmdData, Bytes("abc"));
                 // Set after construction, which had filled in 3 from the data.
                 p.m_dataSize = 2;
                 StlPacketSerializer::Serialize(p);
             },
             SIGTERM, fatal("p.m_data.Size() == p.m_dataSize")},
        });
    }
}
