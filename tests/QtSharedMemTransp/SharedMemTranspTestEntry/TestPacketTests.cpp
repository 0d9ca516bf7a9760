// The shared-memory test's packet protocol: the exact bytes a side sends
// (golden header and body, and the shortest forms of the number and the
// length), the packets each side accepts, and the malformed bodies and
// headers a hostile peer could write, each refused with an exception rather
// than a crash or an allocation of its claimed size.

#include "QtSharedMemTransp/SharedMemTranspTestEntry/TestPacket.h"

#include "ESS/BaseException.h"
#include "MbProtocol/MbStream.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace
{
    using SharedMemTranspTest::TestPacket;
    using SharedMemTranspTest::TestProto;

    using Bytes = std::vector<std::uint8_t>;

    Bytes ToBytes(const Utils::ByteArray& array)
    {
        return Bytes(array.Data(), array.Data() + array.Size());
    }

    Utils::ByteArray ToArray(const Bytes& bytes)
    {
        return Utils::ByteArray(bytes.data(), bytes.size());
    }

    // Reads two digits per byte, so "037F" gives 03 and 7F; a single digit left at the end is
    // dropped. Adjacent literals are joined by the compiler, which lets the tests write one
    // literal per field.
    Bytes Hex(const std::string& hex)
    {
        Bytes bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }

    // One side of the protocol; what it sends is kept, what it accepts is
    // counted.
    class Side
    {
    public:
        // Both callbacks hold `this`, so a Side has to stay where it was made: a copied or moved
        // one would go on writing into the old object's vectors.
        explicit Side(bool isServer)
            : m_proto(isServer, m_log, [this](const Utils::ByteArray& bytes) { sent.push_back(ToBytes(bytes)); },
                      [this](const MbProtocol::Packet& packet) {
                          received.push_back(*packet.As<TestPacket>());
                          return true;
                      })
        {
        }

        // Returns the latest chunk given to the send callback. That is the whole packet, header
        // and body, because the protocol hands it over in one call before Send returns.
        Bytes Send(std::int32_t num, const Utils::ByteArray& payload)
        {
            TestPacket packet;
            packet.m_packetNum = num;
            packet.m_payload = payload;
            m_proto.Send(1, 1, packet);
            return sent.back();
        }

        // Takes a part of a packet as well as a whole one. What the protocol throws goes through
        // to the test.
        void Put(const Bytes& bytes) { m_proto.PutData(ToArray(bytes)); }

        std::vector<Bytes> sent;
        std::vector<TestPacket> received;

    private:
        // Stands ahead of `m_proto` because members are initialized in the order of declaration
        // and the protocol's constructor is given this log.
        ZevLogV2::Log m_log{ZevLogV2::RootNode(), "Test", true};
        TestProto m_proto;
    };

    // The 25-byte header of a client packet (request, command 0, contexts
    // 1 and 1, version 1) announcing `payloadSize` bytes, with its CRC.
    Bytes RequestHeader(std::uint32_t payloadSize, std::uint8_t req = 1, std::uint32_t version = 1,
                        std::uint32_t cmd = 0)
    {
        // WriteHeader computes the CRC over the fields as set here, so a header with a wrong
        // version, command or direction still passes the CRC check and reaches the check it is
        // meant for. The size is merely announced: no body has to exist, which allows a claim of
        // 2^31 bytes.
        MbProtocol::PackHeader header;
        header.req = req;
        header.cmd = int(cmd);
        header.contextToDispatch = 1;
        header.contextToReply = 1;
        header.version = int(version);
        Bytes bytes(MbProtocol::HeaderSize());
        MbProtocol::WriteHeader(header, payloadSize, bytes.data());
        return bytes;
    }

    // The announced size is the body's real one, so a refusal comes from the contents or from the
    // changed header field, not from bytes still awaited.
    Bytes Framed(const Bytes& body, std::uint8_t req = 1, std::uint32_t version = 1, std::uint32_t cmd = 0)
    {
        Bytes bytes = RequestHeader(std::uint32_t(body.size()), req, version, cmd);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    }

    Bytes Join(Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
}

TEST(TestPacket, AClientPacketHasTheFixedHeaderAndBody)
{
    Side client(false);
    const Bytes payload(819, 0x5A);
    const Bytes packet = client.Send(0, ToArray(payload));
    // Fields are big-endian: one byte for the request, five of four bytes and the CRC make 25. The
    // size 0x33C is 828, the 819 payload bytes plus the 9 bytes that lead the body.
    const Bytes header = Hex("01" "00000000" "00000001" "00000001" "00000001" "0000033C" "1355379B");
    // The payload's length stands twice, as a number of its own (CD 0333, which is 819) and in the
    // head of the raw bytes (DA 0333). A receiver refuses a packet in which the two disagree.
    const Bytes body = Join(Hex("0300" "0C" "CD0333" "DA0333"), payload);
    EXPECT_EQ(packet, Join(header, body));
    // The check covers bytes 0 to 16, not the payload size.
    EXPECT_EQ(crc32(0, packet.data(), 17), 0x1355379Bu);
}

TEST(TestPacket, NumbersAndLengthsTakeTheirShortestForms)
{
    struct Case
    {
        std::int32_t num;
        std::size_t length;
        std::string bodyHead;     // the body up to the payload bytes
    };
    // The rows sit on the edges of the forms. A number takes one byte up to 127, then CC, CD or CE
    // with one, two or four bytes; -1 is the single byte FF, while -33 needs D0 and DF. A raw
    // length up to 31 is part of its first byte (5 gives A5, 31 gives BF), 32 goes straight to DA
    // with two bytes, and 65536 needs DB with four.
    const std::vector<Case> cases = {
        {0, 0, "0300" "0C00"},
        {127, 5, "037F" "0C05" "A5"},
        {128, 31, "03CC80" "0C1F" "BF"},
        {255, 32, "03CCFF" "0C20" "DA0020"},
        {256, 128, "03CD0100" "0CCC80" "DA0080"},
        {65535, 6144, "03CDFFFF" "0CCD1800" "DA1800"},
        {65536, 65536, "03CE00010000" "0CCE00010000" "DB00010000"},
        {-1, 1, "03FF" "0C01" "A1"},
        {-33, 1, "03D0DF" "0C01" "A1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.num);
        Side server(true);
        const Bytes packet = server.Send(c.num, c.length == 0 ? Utils::ByteArray() : ToArray(Bytes(c.length, 7)));
        const Bytes head = Hex(c.bodyHead);
        // An assertion and not an expectation, because the slices below would run past the end of
        // a shorter packet.
        ASSERT_EQ(packet.size(), MbProtocol::HeaderSize() + head.size() + c.length);
        EXPECT_EQ(packet[0], 0u) << "a server sends responses";
        EXPECT_EQ(Bytes(packet.begin() + MbProtocol::HeaderSize(), packet.begin() + MbProtocol::HeaderSize() + head.size()),
                  head);
    }
}

TEST(TestPacket, EachSideTakesOnlyTheOthersPackets)
{
    Side client(false);
    Side server(true);
    const Bytes request = client.Send(42, ToArray(Bytes(819, 1)));
    // In pieces, as the rings deliver them.
    server.Put(Bytes(request.begin(), request.begin() + 10));
    // The first ten bytes do not even fill the 25-byte header, so the protocol has to keep them
    // until this piece completes the packet, which then comes out once.
    server.Put(Bytes(request.begin() + 10, request.end()));
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(server.received[0].m_packetNum, 42);
    EXPECT_EQ(ToBytes(server.received[0].m_payload), Bytes(819, 1));

    // The server has just accepted these same bytes, so what the other client objects to is the
    // direction alone.
    Side otherClient(false);
    EXPECT_THROW(otherClient.Put(request), MbProtocol::BadIncomingPacket);
    EXPECT_TRUE(otherClient.received.empty());
}

TEST(TestPacket, MalformedPacketsAreRefused)
{
    struct Case
    {
        std::string name;
        Bytes bytes;
        std::string text;     // a part of the exception's message
    };
    // Number 5, length 3, then three raw bytes. Most cases below keep this body or change one
    // piece of it.
    const Bytes goodBody = Hex("0305" "0C03" "A3" "010203");
    Bytes badCrc = Framed(goodBody);
    // Flips one bit of the command field after the CRC was computed; byte 3 lies within the 17
    // bytes that the CRC covers.
    badCrc[3] ^= 0x10;
    // An empty text is found in every message, so those rows ask just for an ESS::BaseException.
    // The raw length DB FFFFFFF0 claims 4294967280 bytes where three follow, and A1 35 is the
    // one-character text "5" in place of the number 5.
    const std::vector<Case> cases = {
        {"a damaged header", badCrc, "CRC code mismatch"},
        {"a response to the server", Framed(goodBody, 0), "Bad req/resp in packet"},
        {"version 2", Framed(goodBody, 1, 2), "Bad version 2"},
        {"command 1", Framed(goodBody, 1, 1, 1), "bad command"},
        {"a payload size of 2^31", RequestHeader(0x80000000u), ""},
        {"bytes left over", Framed(Join(goodBody, Hex("00"))), "bytes left unused"},
        {"a raw length above the body", Framed(Hex("0305" "0C06" "DBFFFFFFF0" "010203")), ""},
        {"lengths that disagree", Framed(Hex("0305" "0C03" "A2" "0102")), ""},
        {"a string of the newer form", Framed(Hex("0305" "0C03" "D903" "010203")), ""},
        {"a binary form", Framed(Hex("0305" "0C03" "C403" "010203")), ""},
        {"the number as text", Framed(Hex("03A135" "0C03" "A3" "010203")), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new side for each case, so that bytes kept from a refused packet cannot mix with the
        // next one.
        Side server(true);
        // The message is needed, so the exception is caught by hand. One of another type, such as
        // std::bad_alloc, passes this catch by and fails the test.
        try
        {
            server.Put(c.bytes);
            ADD_FAILURE() << "accepted";
        }
        catch (const ESS::BaseException& e)
        {
            EXPECT_NE(Utils::WstringToUtf8(e.Msg()).find(c.text), std::string::npos) << Utils::WstringToUtf8(e.Msg());
        }
        // The refusal has to come before the callback: a packet that was delivered and then thrown
        // over would still show up here.
        EXPECT_TRUE(server.received.empty());
    }
}
