// The packet header's exact bytes and CRC, whole packets as MakePacket
// builds them, and the receiver: reassembly from pieces of every size,
// pending headers, empty bodies, and what a damaged header, a payload size
// above the limit or a bad packet consume.

#include "MbProtocol/MbPacket.h"
#include "PacketFixture.h"
#include "Utils/RawCRC32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace PacketFixture;
    using SampleRecords::Bytes;
    using SampleRecords::Hex;
    using MbProtocol::PackReceiver;

    std::string HeaderHex(const MbProtocol::PackHeader& header, std::uint32_t payloadSize)
    {
        // MakeHeader returns a QByteArray, while Hex takes the project's own array type, so the
        // bytes are copied over by explicit length.
        const QByteArray bytes = MbProtocol::MakeHeader(header, payloadSize);
        return Hex(Utils::ByteArray(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    TEST(MbStreamTest, HeaderBytesAndCrc)
    {
        // One direction byte, four 4-byte numbers, the 4-byte payload size and the 4-byte CRC: 1 +
        // 16 + 4 + 4 = 25.
        EXPECT_EQ(MbProtocol::HeaderSize(), 25u);

        struct Case
        {
            std::string name;
            MbProtocol::PackHeader header;
            std::uint32_t payloadSize;
            std::string hex;
        };
        // The last two cases differ in the payload size alone and end in the same CRC, 63 7e 18
        // ae, because the CRC covers the 17 bytes ahead of the size. The size 0x01020304 also
        // shows the byte order.
        const std::vector<Case> cases = {
            {"request", Header(true, 0), 14,
             "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 0e 39 4e 0a 68"},
            {"response", Header(false, 1), 0,
             "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 63 7e 18 ae"},
            {"response, other size", Header(false, 1), 0x01020304,
             "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 01 02 03 04 63 7e 18 ae"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(HeaderHex(c.header, c.payloadSize), c.hex);
        }
        EXPECT_EQ(MbProtocol::HeaderCrc(Header(true, 0)), 0x394E0A68u);

        // Negative numbers in two's complement, big-endian.
        const std::string negative = HeaderHex(Header(true, -1, 1, -2, 0x01020304), 0);
        // The wire order differs from the helper's argument order: after the command -1 come
        // contextToDispatch -2 (ff ff ff fe) and contextToReply, and the version is last.
        EXPECT_EQ(negative.substr(0, 50), "01 ff ff ff ff ff ff ff fe 01 02 03 04 00 00 00 01");
    }

    TEST(MbStreamTest, MakePacketIsTheHeaderAndTheBody)
    {
        SampleRecords::Example example;
        example.m_flag = true;
        example.m_count = 300;
        example.m_nested.m_text = "ab";
        example.m_values = {7};
        // The body is 14 bytes long, so the header equals that of the "request" case above, with
        // 0e as its size.
        const Utils::ByteArray packet = MbProtocol::MakePacket(Header(true, 0), example);
        EXPECT_EQ(Hex(packet), "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 0e 39 4e 0a 68 "
                               "00 01 05 cd 01 2c 0a a2 61 62 0f 01 03 07");

        // A record without fields adds no body, so the packet is the 25-byte header alone.
        const Utils::ByteArray empty = MbProtocol::MakePacket(Header(false, 2), SampleRecords::Empty());
        EXPECT_EQ(empty.Size(), 25u);
    }

    // Feeds the stream in pieces of pieceSize bytes and takes every packet
    // as soon as it is complete; each packet is described by its command
    // and record dump.
    std::vector<std::string> Receive(const Utils::ByteArray& stream, std::size_t pieceSize)
    {
        // The streams fed in here are built with request set to false, so the receiver needs the
        // response list to accept them.
        const Commands responses(false);
        PackReceiver receiver(1, responses);
        std::vector<std::string> got;
        // pieceSize must be above zero, or offset would not advance and the loop would not end.
        for (std::size_t offset = 0; offset < stream.Size(); offset += pieceSize)
        {
            // The last piece is shorter when the stream is not a multiple of pieceSize.
            const std::size_t n = std::min(pieceSize, stream.Size() - offset);
            receiver.Put(Utils::ByteArray(stream.Data() + offset, n));
            // A loop and not a single check, because one large piece can complete several packets
            // at once.
            while (const auto packet = receiver.PeekPacket())
            {
                const std::wstring dump = packet->Data()->ToString();
                got.push_back(std::to_string(packet->Header().cmd) + " " + std::string(dump.begin(), dump.end()));
            }
        }
        // A complete stream must leave nothing behind; leftover bytes would mean the framing has
        // slipped.
        EXPECT_EQ(receiver.BufferedSize(), 0u);
        return got;
    }

    TEST(MbStreamTest, ReassemblesFromPiecesOfEverySize)
    {
        SampleRecords::Tunnel::RemoteSideStatus status;
        status.m_connected = true;
        const Utils::ByteArray stream = Join({
            MbProtocol::MakePacket(Header(false, 0), MakeData(1, std::string(3000, 'x'))),
            MbProtocol::MakePacket(Header(false, 1), status),
            MbProtocol::MakePacket(Header(false, 2), SampleRecords::Empty()),
            MbProtocol::MakePacket(Header(false, 0), MakeData(-2, "short")),
        });
        // The stream delivered in one piece serves as the reference that the smaller pieces are
        // compared with.
        const std::vector<std::string> whole = Receive(stream, stream.Size());
        ASSERT_EQ(whole.size(), 4u);
        EXPECT_EQ(whole[1].substr(0, 2), "1 ");
        EXPECT_NE(whole[3].find("m_strData: \"short\""), std::string::npos);

        // 24, 25 and 26 cut the first header one byte early, exactly at its end and one byte late.
        // Size 1 stops at every possible point of the stream.
        for (std::size_t pieceSize : {1, 2, 3, 7, 24, 25, 26, 41, 64, 1000, 1560, 3039, 3040})
        {
            SCOPED_TRACE(pieceSize);
            EXPECT_EQ(Receive(stream, pieceSize), whole);
        }
    }

    TEST(MbStreamTest, HeaderIsTakenOnlyWhenComplete)
    {
        const Commands responses(false);
        PackReceiver receiver(1, responses);
        // The header announces ten body bytes for command 3, Level: 25 + 10 = 35.
        const Utils::ByteArray packet = Frame(Header(false, 3), Bytes("03 05 00 00 00 00 00 00 00 00"));
        ASSERT_EQ(packet.Size(), 35u);

        // One byte short of a header: it stays in the buffer untouched.
        receiver.Put(Utils::ByteArray(packet.Data(), 24));
        EXPECT_FALSE(receiver.PeekPacket());
        EXPECT_EQ(receiver.BufferedSize(), 24u);

        // The 25th byte completes the header. PeekPacket takes it out of the buffer and remembers
        // it although there is no packet yet, so the buffered size falls to 0.
        receiver.Put(Utils::ByteArray(packet.Data() + 24, 1));
        EXPECT_FALSE(receiver.PeekPacket());
        EXPECT_EQ(receiver.BufferedSize(), 0u);     // the header is pending

        // Nine of the ten body bytes. From here BufferedSize counts body bytes, as the header has
        // already been taken.
        receiver.Put(Utils::ByteArray(packet.Data() + 25, 9));
        EXPECT_FALSE(receiver.PeekPacket());
        receiver.Put(Utils::ByteArray());
        // The constructor argument reserves room but leaves the array empty, so nothing is added
        // and the count stays at 9.
        receiver.Put(Utils::ByteArray(std::size_t(8)));
        EXPECT_EQ(receiver.BufferedSize(), 9u);
        receiver.Put(Utils::ByteArray(packet.Data() + 34, 1));
        EXPECT_THROW(receiver.PeekPacket(), MbProtocol::BadIncomingPacket);     // 8 bytes left over in the body
        // The refused packet is gone as a whole, so its bytes cannot be mistaken for the next
        // header.
        EXPECT_EQ(receiver.BufferedSize(), 0u);
    }

    // Puts the bytes and returns the message of the exception the next
    // PeekPacket throws (empty when none).
    std::wstring PeekError(PackReceiver& receiver)
    {
        // The caller has to Put the bytes first. An empty result means that nothing was thrown; a
        // packet that was ready is discarded, so call this just where an error is expected.
        try
        {
            receiver.PeekPacket();
        }
        catch (const ESS::Exception& e)
        {
            return e.Msg();
        }
        return std::wstring();
    }

    TEST(MbStreamTest, DamagedHeaderDropsItsBytesOnly)
    {
        const Commands responses(false);
        const Utils::ByteArray good = MbProtocol::MakePacket(Header(false, 0), MakeData(5, "ok"));

        // Covers bytes 0 to 16, exactly the range of the CRC, with one flipped bit per round.
        for (std::size_t byte = 0; byte < 17; ++byte)
        {
            SCOPED_TRACE(byte);
            Utils::ByteArray bad(good.Data(), good.Size());
            bad.Data()[byte] ^= 0x10;
            PackReceiver receiver(1, responses);
            receiver.Put(bad);
            receiver.Put(good);
            // Bytes 21 to 24 hold the CRC as sent, highest byte first. The damage leaves them
            // alone, so the mismatch comes from the recomputed value, which is taken over the
            // damaged bytes.
            const std::uint32_t received = (bad[21] << 24) | (bad[22] << 16) | (bad[23] << 8) | bad[24];
            const std::uint32_t actual = Utils::UpdateCRC32(std::as_const(bad).Data(), 17, 0xFFFFFFFF, true);
            EXPECT_EQ(PeekError(receiver), L"CRC code mismatch: actual(" + std::to_wstring(actual) +
                                               L") != expected(" + std::to_wstring(received) + L")");
            // Only the 25 bytes of the damaged header are dropped. The body behind it and the
            // whole good packet are still buffered.
            EXPECT_EQ(receiver.BufferedSize(), 2 * good.Size() - 25);
        }

        // A changed payload size is not covered: no error, the framing shifts.
        Utils::ByteArray shifted(good.Data(), good.Size());
        // Byte 20 is the lowest byte of the payload size. The receiver now expects one body byte
        // more than was put, so it waits instead of reporting an error.
        shifted.Data()[20] += 1;
        PackReceiver receiver(1, responses);
        receiver.Put(shifted);
        EXPECT_FALSE(receiver.PeekPacket());
    }

    TEST(MbStreamTest, PayloadSizeAboveTheLimitIsADamagedHeader)
    {
        const Commands responses(false);
        const Utils::ByteArray good = MbProtocol::MakePacket(Header(false, 1), SampleRecords::Tunnel::RemoteSideStatus());

        Utils::ByteArray huge(25);
        // WriteHeader writes through a raw pointer, so the array must have its full length before
        // the call; the constructor alone just reserves the room.
        huge.Resize(25);
        // WriteHeader also computes a matching CRC, so the size is the one thing wrong with this
        // header. The limit is 17 * 1024 * 1024 = 17825792.
        MbProtocol::WriteHeader(Header(false, 0), MbProtocol::c_maxPayloadSize + 1, huge.Data());
        PackReceiver receiver(1, responses);
        receiver.Put(huge);
        receiver.Put(good);
        EXPECT_EQ(PeekError(receiver), L"Payload size 17825793 is above the limit of 17825792");
        // The announced body is not waited for or skipped: just the header goes, and the good
        // packet directly behind it is read by the next call.
        EXPECT_EQ(receiver.BufferedSize(), good.Size());
        const auto packet = receiver.PeekPacket();
        ASSERT_TRUE(packet);
        EXPECT_TRUE(packet->As<SampleRecords::Tunnel::RemoteSideStatus>());

        // At the limit the receiver waits for the bytes.
        Utils::ByteArray atLimit(25);
        atLimit.Resize(25);
        // The limit itself is still allowed, so this header is accepted and the missing body is no
        // error.
        MbProtocol::WriteHeader(Header(false, 0), MbProtocol::c_maxPayloadSize, atLimit.Data());
        receiver.Put(atLimit);
        EXPECT_FALSE(receiver.PeekPacket());
    }

    TEST(MbStreamTest, BadPacketIsConsumedAndTheNextOneArrives)
    {
        const Commands responses(false);
        PackReceiver receiver(1, responses);
        // The command is unknown but the header is valid, so its size tells the receiver to remove
        // the two body bytes as well, and the next header is found in place.
        receiver.Put(Frame(Header(false, 4), Bytes("00 01")));     // no command 4
        receiver.Put(Frame(Header(false, 1), Bytes("00 01")));
        EXPECT_THROW(receiver.PeekPacket(), MbProtocol::BadIncomingPacket);
        const auto packet = receiver.PeekPacket();
        ASSERT_TRUE(packet);
        // The same two body bytes that were refused under command 4 decode here, under command 1,
        // to a status with m_connected set.
        EXPECT_TRUE(packet->As<SampleRecords::Tunnel::RemoteSideStatus>()->m_connected);
        EXPECT_FALSE(receiver.PeekPacket());
    }
}
