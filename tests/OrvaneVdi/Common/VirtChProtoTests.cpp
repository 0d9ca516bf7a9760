// The tunnel on the wire: the record bodies and whole packets of both sides
// byte for byte, the status marker, and what each side accepts: a plug-in
// and a desktop end wired back to back, packets that fail validation, and
// the packets queued behind a failure.

#include "OrvaneVdi/Common/StatusMarker.h"
#include "OrvaneVdi/Common/VirtChProto.h"
#include "TunnelFixture.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevMeta/ZevMetaMsgpackSerializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using namespace TunnelFixture;
    using OrvaneVdi::VirtChTunnel::Data;
    using OrvaneVdi::VirtChTunnel::RemoteSideStatus;
    using OrvaneVdi::VirtChTunnel::VirtChProto;
    namespace StatusMarker = OrvaneVdi::VirtChTunnel::StatusMarker;

    Data MakeRecord(std::int64_t id, const std::string& text, const Utils::ByteArray& bin)
    {
        Data d;
        d.m_id = id;
        d.m_strData = text;
        d.m_binData = bin;
        return d;
    }

    // Serializes the record alone, with no packet header, so the expected strings in the record
    // tests start at the first field key. The 16 passed to the array is room and not content: a
    // two-byte status body comes back as just "00 00".
    std::string Body(const ZevMeta::ObjectBase& record)
    {
        Utils::ByteArray body(16);
        ZevMeta::ZevMetaMsgpackSerializer::Serialize(record, body);
        return Hex(body);
    }

    TEST(TunnelRecords, DataBodiesByteForByteAndBack)
    {
        // Each body is a run of key and value pairs: 04 is the id, 0a the text, 0c the binary. The
        // binary is written as its length and then, unless that is 0, a raw header and the bytes.
        // So 78 9c 03 becomes 0c 03 a3 78 9c 03, while an empty array is just 0c 00. An empty text
        // still has its header, a0.
        struct Case
        {
            std::string name;
            Data record;
            std::string body;
        };
        // The two lengths sit on either side of a change of format. A short raw header holds the
        // length in its low five bits, so 31 gives a0 + 1f = bf. 32 no longer fits there and takes
        // da with a 16-bit big-endian length, 00 20. The length written before the header, 1f or
        // 20, stays one byte in both cases.
        const std::string bin31(31, 'b');
        const std::string bin32(32, 'b');
        const std::vector<Case> cases = {
            {"text, empty binary", MakeRecord(5, "abc", Utils::ByteArray()), "04 05 0a a3 61 62 63 0c 00"},
            {"compressed", MakeRecord(5, "", FromHex("78 9c 03")), "04 05 0a a0 0c 03 a3 78 9c 03"},
            {"negative id, UTF-8 text", MakeRecord(-1, "\xC3\xA9", Utils::ByteArray()), "04 ff 0a a2 c3 a9 0c 00"},
            {"large id", MakeRecord(INT64_MAX, "", Utils::ByteArray()),
             "04 cf 7f ff ff ff ff ff ff ff 0a a0 0c 00"},
            {"31 binary bytes: short raw header", MakeRecord(0, "", Bytes(bin31)),
             "04 00 0a a0 0c 1f bf " + Hex(Bytes(bin31))},
            {"32 binary bytes: 16-bit raw header", MakeRecord(0, "", Bytes(bin32)),
             "04 00 0a a0 0c 20 da 00 20 " + Hex(Bytes(bin32))},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Body(c.record), c.body);

            // A fresh record for each case, so that a field the reader fails to set can't pass
            // with a value left from the case before.
            Data back;
            ZevMeta::ZevMetaMsgpackSerializer::Deserialize(back, FromHex(c.body));
            EXPECT_EQ(back.m_id, c.record.m_id);
            EXPECT_EQ(back.m_strData, c.record.m_strData);
            EXPECT_EQ(back.m_binData, c.record.m_binData);
        }

        // An empty byte array comes back as a null one: readers test
        // emptiness, never nullness.
        Data back;
        ZevMeta::ZevMetaMsgpackSerializer::Deserialize(back, FromHex("04 05 0a a3 61 62 63 0c 00"));
        EXPECT_TRUE(back.m_binData.IsNull());
    }

    // Pins the bool as the integers 00 and 01 after key 00. MessagePack's own c2 and c3 for false
    // and true would be a different body on the wire.
    TEST(TunnelRecords, StatusBodies)
    {
        RemoteSideStatus status;
        EXPECT_EQ(Body(status), "00 00");
        status.m_connected = true;
        EXPECT_EQ(Body(status), "00 01");
    }

    TEST(TunnelStatusMarker, FlagsOnlyUnderTheMarkerByte)
    {
        // A context counts as marked when its top byte is A2; bit 0 is then the debug flag and bit
        // 1 the extended context flag. For example 0xA2000003 sets both, while 0x12000001 has bit
        // 0 set under another top byte and yields no flags at all.
        struct Case
        {
            std::uint32_t context;
            bool marked;
            bool debugMode;
            bool extContext;
        };
        const std::vector<Case> cases = {
            {0xA2000000u, true, false, false},
            {0xA2000001u, true, true, false},
            {0xA2000002u, true, false, true},
            {0xA2000003u, true, true, true},
            {0xA2FFFFFCu, true, false, false},      // bits 2 to 23 are ignored
            {0x12000001u, false, false, false},
            {0x00000001u, false, false, false},
            {0xA3000001u, false, false, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << std::hex << c.context);
            const auto flags = StatusMarker::Read(static_cast<MbProtocol::ContextId>(c.context));
            ASSERT_EQ(flags.has_value(), c.marked);
            // An unmarked context has no flags to compare, and reading through the empty optional
            // would be undefined.
            if (!flags) continue;
            EXPECT_EQ(flags->m_debugMode, c.debugMode);
            EXPECT_EQ(flags->m_extContext, c.extContext);
        }
        EXPECT_EQ(static_cast<std::uint32_t>(StatusMarker::Make(false)), 0xA2000000u);
        EXPECT_EQ(static_cast<std::uint32_t>(StatusMarker::Make(true)), 0xA2000001u);
        // The context id is a signed type, and A2 in the top byte sets its sign bit, so a marked
        // context is negative. Code that tests a context for being above zero would miss the
        // marker.
        EXPECT_LT(StatusMarker::Make(false), 0);
    }

    // One end of the tunnel with its owner and log node.
    class End
    {
    public:
        End(LogTest::CapturedRoot& log, bool isServer)
            : m_node(log.root.RootNode(), isServer ? "Desktop" : "Plugin"), m_proto(isServer, m_node, m_owner)
        {
        }

        // The order of these three members matters: members are initialized in declaration order,
        // whatever the initializer list says, and the protocol's constructor is given the node and
        // the owner. Declared earlier, it would receive objects not yet constructed. Destruction
        // runs the other way, so the protocol goes first.
        Owner m_owner;
        ZevLogV2::Log m_node;
        VirtChProto m_proto;
    };

    class VirtChProtoTest : public testing::Test
    {
    protected:
        // Declared before the ends, because both are built on its root node and are destroyed
        // before it.
        LogTest::CapturedRoot m_log;
        End m_plugin{m_log, false};
        End m_desktop{m_log, true};

        // Every packet an end has sent so far, as one delivery.
        static Utils::ByteArray Joined(const std::vector<Utils::ByteArray>& packets)
        {
            // The 64 is initial room only; the result holds nothing but the packets. Tests compute
            // offsets from its size, so leading filler would shift them.
            Utils::ByteArray all(64);
            for (const Utils::ByteArray& p : packets) all.Append(p, true);
            return all;
        }
    };

    TEST_F(VirtChProtoTest, PacketsOfBothSidesByteForByte)
    {
        RemoteSideStatus status;
        status.m_connected = true;
        // Sending only adds a finished packet to the sending end's own m_sent. Nothing reaches the
        // other end until a test passes those bytes to its PutData.
        m_plugin.m_proto.Send(0, 0, status);
        m_plugin.m_proto.Send(0, 0, MakeRecord(5, "abc", Utils::ByteArray()));
        status.m_connected = false;
        // Make(true) puts 0xA2000001 in the first context field, seen below as a2 00 00 01 after
        // the command.
        m_desktop.m_proto.Send(StatusMarker::Make(true), 0, status);

        ASSERT_EQ(m_plugin.m_owner.m_sent.size(), 2u);
        // req 1, cmd 1, contexts 0, version 1, payload 2, header CRC, body.
        EXPECT_EQ(Hex(m_plugin.m_owner.m_sent[0]),
                  "01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 02 e4 d8 d3 ed 00 01");
        EXPECT_EQ(Hex(m_plugin.m_owner.m_sent[1]),
                  "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 09 39 4e 0a 68 "
                  "04 05 0a a3 61 62 63 0c 00");
        ASSERT_EQ(m_desktop.m_owner.m_sent.size(), 1u);
        // The desktop side answers as a response, its marker in contextToDispatch.
        EXPECT_EQ(Hex(m_desktop.m_owner.m_sent[0]),
                  "00 00 00 00 01 a2 00 00 01 00 00 00 00 00 00 00 01 00 00 00 02 e0 c8 26 6a 00 00");
    }

    TEST_F(VirtChProtoTest, EachSideReadsTheOther)
    {
        m_plugin.m_proto.Send(0, 0, MakeRecord(7, "hello", Utils::ByteArray()));
        RemoteSideStatus status;
        status.m_connected = true;
        m_desktop.m_proto.Send(StatusMarker::Make(false), 0, status);

        m_desktop.m_proto.PutData(Joined(m_plugin.m_owner.m_sent));
        m_plugin.m_proto.PutData(Joined(m_desktop.m_owner.m_sent));

        ASSERT_EQ(m_desktop.m_owner.m_packets.size(), 1u);
        const auto data = m_desktop.m_owner.m_packets[0].As<Data>();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->m_id, 7);
        EXPECT_EQ(data->m_strData, "hello");
        // Asking a packet for the other record type gives an empty result, which is how an owner
        // can tell the two commands apart.
        EXPECT_FALSE(m_desktop.m_owner.m_packets[0].As<RemoteSideStatus>());

        ASSERT_EQ(m_plugin.m_owner.m_packets.size(), 1u);
        const MbProtocol::Packet& packet = m_plugin.m_owner.m_packets[0];
        ASSERT_TRUE(packet.As<RemoteSideStatus>());
        EXPECT_TRUE(packet.As<RemoteSideStatus>()->m_connected);
        // The marker was made with debug mode off, so this checks that the marker itself is found
        // and not that a flag is set.
        EXPECT_TRUE(StatusMarker::Read(packet.Header().contextToDispatch));
    }

    TEST_F(VirtChProtoTest, PacketsInOneDeliveryInOrderAndSplitOverTwo)
    {
        for (int id = 0; id < 3; ++id) m_plugin.m_proto.Send(0, 0, MakeRecord(id, "t", Utils::ByteArray()));
        const Utils::ByteArray all = Joined(m_plugin.m_owner.m_sent);

        // The first two whole and the third cut after 10 of its bytes.
        const std::size_t cut = all.Size() - m_plugin.m_owner.m_sent[2].Size() + 10;
        m_desktop.m_proto.PutData(Utils::ByteArray(all.Data(), cut));
        ASSERT_EQ(m_desktop.m_owner.m_packets.size(), 2u);
        m_desktop.m_proto.PutData(Utils::ByteArray(all.Data() + cut, all.Size() - cut));
        ASSERT_EQ(m_desktop.m_owner.m_packets.size(), 3u);
        for (int id = 0; id < 3; ++id) EXPECT_EQ(m_desktop.m_owner.m_packets[id].As<Data>()->m_id, id);
    }

    // Packets framed by hand: a wrong request flag, version or command never
    // reaches the owner; its bytes are consumed, and the good packet queued
    // behind it arrives on a call without new bytes.
    TEST_F(VirtChProtoTest, RefusedPacketsNeverReachTheOwnerAndDoNotStallTheRest)
    {
        // Each case spoils one header field and leaves the others acceptable, so the reason looked
        // for in the exception text can come only from that field.
        struct Case
        {
            std::string name;
            std::int8_t req;
            MbProtocol::CommandId cmd;
            int version;
            std::string reason;
        };
        // Plug-in side: accepts responses (flag 0), version 1, commands 0 and 1.
        const std::vector<Case> cases = {
            {"a request", 1, 1, 1, "Bad req/resp in packet"},
            {"version 2", 0, 1, 2, "Bad version 2"},
            {"command 2", 0, 2, 1, "bad command"},
        };
        RemoteSideStatus status;
        status.m_connected = true;
        m_desktop.m_proto.Send(0, 0, status);
        const Utils::ByteArray good = m_desktop.m_owner.m_sent.at(0);

        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // The same plug-in end serves all the cases, so the packet delivered in the previous
            // one has to be cleared before counting. The empty PutData at the end of each case
            // also matters here: it uses up the good packet, so the next case starts on a packet
            // boundary.
            m_plugin.m_owner.m_packets.clear();
            // The bad packet (a valid header CRC, a status body), then the good one.
            MbProtocol::PackHeader h;
            h.req = c.req;
            h.cmd = c.cmd;
            h.version = c.version;
            Utils::ByteArray bytes(64);
            // WriteHeader writes through a bare pointer, so the array must already have the
            // header's size. The payload size of 2 given to it has to match the two body bytes
            // appended next, or the good packet would be framed from the wrong offset.
            bytes.Resize(MbProtocol::HeaderSize());
            MbProtocol::WriteHeader(h, 2, bytes.Data());
            bytes.Append(FromHex("00 01"), true);
            bytes.Append(good, true);

            try
            {
                m_plugin.m_proto.PutData(bytes);
                ADD_FAILURE() << "the packet was accepted";
            }
            catch (const MbProtocol::BadIncomingPacket& e)
            {
                EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            }
            // The good packet was in the same delivery, but the exception ended the call before
            // reaching it.
            EXPECT_TRUE(m_plugin.m_owner.m_packets.empty());
            m_plugin.m_proto.PutData(Utils::ByteArray());
            ASSERT_EQ(m_plugin.m_owner.m_packets.size(), 1u);
            EXPECT_TRUE(m_plugin.m_owner.m_packets[0].As<RemoteSideStatus>()->m_connected);
        }
    }

    TEST_F(VirtChProtoTest, AnOwnersExceptionLeavesPutDataAndLaterPacketsWait)
    {
        for (int id = 0; id < 2; ++id) m_plugin.m_proto.Send(0, 0, MakeRecord(id, "t", Utils::ByteArray()));
        m_desktop.m_owner.m_throwOnPacket = true;
        // The packet with id 0 is used up although its owner threw: it isn't offered again, and
        // the call below delivers only id 1. An owner that throws therefore loses that packet.
        EXPECT_THROW(m_desktop.m_proto.PutData(Joined(m_plugin.m_owner.m_sent)), std::runtime_error);
        m_desktop.m_owner.m_throwOnPacket = false;
        m_desktop.m_proto.PutData(Utils::ByteArray());
        ASSERT_EQ(m_desktop.m_owner.m_packets.size(), 1u);
        EXPECT_EQ(m_desktop.m_owner.m_packets[0].As<Data>()->m_id, 1);
    }

    TEST_F(VirtChProtoTest, EveryPacketIsLoggedOnTheProtoNode)
    {
        m_log.root.RootNode().SetLevel(ZevLogV2::LevelToMask(7), true);
        // Clears what was logged up to here, so that the count of two covers only the one send and
        // the one delivery below.
        m_log.Reset();
        m_plugin.m_proto.Send(0, 0, MakeRecord(1, "x", Utils::ByteArray()));
        m_desktop.m_proto.PutData(m_plugin.m_owner.m_sent.at(0));
        const std::vector<std::string> lines = m_log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("R.Plugin.proto|Info|Sending PACKET req cmd = 0 [Data]"), std::string::npos)
            << lines[0];
        // The receiving end logs the request flag from the packet, so the desktop's line also says
        // "req". The context of 0 given to Send appears as the target 'default'[0].
        EXPECT_NE(lines[1].find("R.Desktop.proto|Info|Dispatch to 'default'[0]; PACKET req cmd = 0 [Data]"),
                  std::string::npos)
            << lines[1];
    }
}
