// Command lists and received packets: the texts of every BadIncomingPacket
// reason, the packet description with and without its hex dump, typed access
// to the record, and the fatal misuses of command lists.

#include "MbProtocol/MbPacket.h"
#include "PacketFixture.h"
#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    using namespace PacketFixture;
    using SampleRecords::Bytes;
    using MbProtocol::Packet;

    struct BadCase
    {
        std::string name;
        MbProtocol::PackHeader header;
        // The body alone, without the header, as hex bytes.
        std::string payloadHex;
        std::string message;     // the whole message, or its start when partOnly
        // Set where the end of the message comes from the decoder. The case then fixes only the
        // part before that text.
        bool partOnly = false;
    };

    TEST(MbPacketTest, BadIncomingPacketTexts)
    {
        // False builds the list of responses, which is what a client receives; a header marked as
        // a request is therefore refused.
        const Commands responses(false);
        const std::string tail = " contextToDispatch = 0 contextToReply = 0 ver = ";
        // The order of the checks shows in the texts: direction, then version, then command, then
        // the body. The header with command 9 and version 3 is wrong in all three ways and is
        // reported for its direction. The record name in brackets appears only once the command
        // has been accepted, so it is missing from the first three kinds. Of a payload of 17 bytes
        // the first 16 are shown, followed by (...).
        const std::vector<BadCase> cases = {
            {"a request to a client", Header(true, 1), "00 01",
             "Bad incoming packet PACKET req cmd = 1" + tail + "1 data[2] {00 01}; Bad req/resp in packet"},
            {"another version", Header(false, 1, 2), "00 01",
             "Bad incoming packet PACKET resp cmd = 1" + tail + "2 data[2] {00 01}; Bad version 2"},
            {"a command past the list", Header(false, 4), "00 01",
             "Bad incoming packet PACKET resp cmd = 4" + tail + "1 data[2] {00 01}; bad command"},
            {"a negative command", Header(false, -1), "",
             "Bad incoming packet PACKET resp cmd = -1" + tail + "1 data[0] {}; bad command"},
            {"req checked before version", Header(true, 9, 3), "",
             "Bad incoming packet PACKET req cmd = 9" + tail + "3 data[0] {}; Bad req/resp in packet"},
            {"a long payload shows 16 bytes", Header(false, 1, 5), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
             "Bad incoming packet PACKET resp cmd = 1" + tail +
                 "5 data[17] {00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f (...)}; Bad version 5"},
            {"a body with an extra byte", Header(false, 1), "00 01 00",
             "Bad incoming packet PACKET resp cmd = 1 [RemoteSideStatus]" + tail + "1 data[3] {00 01 00}; ", true},
            {"a body that does not decode", Header(false, 0), "00 01",
             "Bad incoming packet PACKET resp cmd = 0 [Data]" + tail + "1 data[2] {00 01}; ", true},
        };
        for (const BadCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            try
            {
                // The constructor does all the checking, so the packet itself is not kept.
                Packet(1, c.header, Bytes(c.payloadHex), responses);
                ADD_FAILURE() << "accepted";
            }
            catch (const MbProtocol::BadIncomingPacket& e)
            {
                const std::wstring expected = ESS::ToWide(c.message);
                // Compares the start of the message. If the message is shorter than expected,
                // substr just returns less and the comparison fails without throwing.
                if (c.partOnly) EXPECT_EQ(e.Msg().substr(0, expected.size()), expected);
                else EXPECT_EQ(e.Msg(), expected);
            }
        }
    }

    TEST(MbPacketTest, DecodingFailureCarriesTheReadersText)
    {
        const Commands responses(false);
        try
        {
            // The same body as the extra-byte case above: two bytes make up the record and the
            // third is left over, hence the 1 in the text.
            Packet(1, Header(false, 1), Bytes("00 01 00"), responses);
            FAIL() << "accepted";
        }
        catch (const MbProtocol::BadIncomingPacket& e)
        {
            // Searched for within the message, since the packet description comes before it.
            EXPECT_NE(e.Msg().find(L"After deserialization 1 bytes left unused. Possibly wrong input data."),
                      std::wstring::npos);
        }
    }

    TEST(MbPacketTest, AcceptedPacketHoldsItsRecord)
    {
        const Commands requests(true);
        const Packet packet(1, Header(true, 0, 1, 7, 3), Bytes("04 07 0a a2 68 69 0c 00"), requests);
        // The type name comes from the command list: the header says command 0, and the list has
        // Data at that position.
        EXPECT_EQ(packet.CommandType(), typeid(SampleRecords::Tunnel::Data).name());
        EXPECT_FALSE(packet.IsQuiet());
        const auto data = packet.As<SampleRecords::Tunnel::Data>();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->m_id, 7);
        EXPECT_EQ(data->m_strData, "hi");
        // Compares the pointers: As gives the packet's own record and not a copy.
        EXPECT_EQ(data, packet.Data());
        // Asking for another record type gives an empty pointer and does not throw, so callers can
        // test for a type this way.
        EXPECT_FALSE(packet.As<SampleRecords::Tunnel::RemoteSideStatus>());

        // Command 3 is the one marked quiet in the list of requests, and the packet takes the mark
        // from there, not from its header.
        const Packet quiet(1, Header(true, 3), Bytes("03 05"), requests);
        EXPECT_TRUE(quiet.IsQuiet());
        EXPECT_EQ(quiet.As<Level>()->m_level, 5);
    }

    TEST(MbPacketTest, Description)
    {
        const std::string data = typeid(SampleRecords::Tunnel::Data).name();
        const Utils::ByteArray payload = Bytes("04 07 0a a2 68 69 0c 02 a2 01 02 00 00 00");
        // With the dump turned off the size is still given. The type name is passed in its typeid
        // form and shown shortened in brackets.
        EXPECT_EQ(Packet::ToString(Header(false, 0), payload, data, false, false),
                  "PACKET resp cmd = 0 [Data] contextToDispatch = 0 contextToReply = 0 ver = 1 data[14]");
        // An empty type name leaves out the brackets. The 14 bytes are below the limit of 16, so
        // the dump is complete.
        EXPECT_EQ(Packet::ToString(Header(true, 2, 1, -5, 6), payload, "", true, false),
                  "PACKET req cmd = 2 contextToDispatch = -5 contextToReply = 6 ver = 1 data[14] "
                  "{04 07 0a a2 68 69 0c 02 a2 01 02 00 00 00}");
        // Here the bytes start with the header. The last argument of ToString says so, and both
        // the size and the dump then cover only the 2 bytes after it.
        const Utils::ByteArray packet = Frame(Header(false, 1), Bytes("00 01"));
        EXPECT_EQ(Packet::ToString(Header(false, 1), packet, "", true, true),
                  "PACKET resp cmd = 1 contextToDispatch = 0 contextToReply = 0 ver = 1 data[2] {00 01}");

        EXPECT_EQ(MbProtocol::FormatTypeid(data), "Data");
        // typeid names differ between compilers, some giving just a letter for int, so this checks
        // that the name is made readable.
        EXPECT_EQ(MbProtocol::FormatTypeid(typeid(int).name()), "int");
    }

    TEST(MbPacketTest, CommandListPositionsAndRestore)
    {
        const Commands list(true);
        EXPECT_TRUE(list.IsRequest());
        // Positions 0 to 3 are valid, which makes command 4 the first bad one in the other tests.
        EXPECT_EQ(list.Size(), 4u);
        EXPECT_EQ(std::int32_t(list.TypeToCommand(typeid(SampleRecords::Tunnel::RemoteSideStatus).name())), 1);
        // A type that is not in the list gives a bad command and not an error. Add relies on the
        // same answer to detect repeats.
        EXPECT_TRUE(list.TypeToCommand(typeid(SampleRecords::Text).name()).IsBad());
        EXPECT_TRUE(list.At(3).m_quiet);
        EXPECT_FALSE(list.At(0).m_quiet);

        const auto record = MbProtocol::RestoreData<SampleRecords::Tunnel::Data>(Bytes("04 01 0a a0 0c 00"));
        EXPECT_EQ(record->m_id, 1);
        // A body cut short must throw and not return a half-filled record. The macro also accepts
        // types derived from ESS::Exception.
        EXPECT_THROW(MbProtocol::RestoreData<SampleRecords::Tunnel::Data>(Bytes("04 01")), ESS::Exception);
    }

    // The asserted expression must fill the whole space between the markers, so text has to match
    // the source of the assertion to the letter. The process is expected to end by SIGTERM.
    TestSupport::DeathCase Asserts(const std::string& text, std::function<void()> fn)
    {
        return {text, std::move(fn), SIGTERM, testing::HasSubstr(">>>\n" + text + "\n<<<\n")};
    }

    class Twice : public MbProtocol::CommandList
    {
    public:
        Twice() : CommandList(false)
        {
            Add<SampleRecords::Empty>();
            // The type already has a command by now, so the assertion that its command is bad
            // fails. With two positions for one type, the way from type to command would be
            // ambiguous.
            Add<SampleRecords::Empty>();
        }
    };

    TEST(MbPacketDeathTest, CommandListMisuseIsFatal)
    {
        // Each lambda builds its own objects, so the misuse happens only when the case is run.
        // Create is tried on both sides of the valid range 0 to 3, and Info with an empty create
        // function.
        TestSupport::ExpectDeaths({
            Asserts("TypeToCommand(name).IsBad()", [] { Twice(); }),
            Asserts("Utils::ValidateIndex(m_types, i)", [] { Commands(true).Create(4, Bytes("")); }),
            Asserts("Utils::ValidateIndex(m_types, i)", [] { Commands(true).Create(-1, Bytes("")); }),
            Asserts("m_createFn", [] { MbProtocol::CommandList::Info("x", MbProtocol::CommandList::Info::CreateFn(), false); }),
            Asserts("!m_commandType.empty() && m_data", [] {
                // A packet whose record is gone cannot be asked for it.
                struct Hollow
                {
                    // Calls As only for its assertion, so the result is dropped.
                    static void Check(const Packet& p) { p.As<SampleRecords::Empty>(); }
                };
                const Commands list(false);
                // Command 2 accepts an empty body, so the packet is complete before its record is
                // taken away.
                Packet packet(1, Header(false, 2), Bytes(""), list);
                // Data() returns a reference to the packet's own pointer, so the reset empties the
                // packet itself. The packet is not declared const, which is what allows writing
                // through the cast.
                const_cast<MbProtocol::RecordPtr&>(packet.Data()).reset();
                // The command type is still set, so it is the second half of the assertion, the
                // missing record, that fails.
                Hollow::Check(packet);
            }),
        });
    }
}
