// What the bridge writes to the local application: every message type in
// its exact layout, optional members present and absent, the id counter,
// the escapes of every kind of character, and the log lines of writing.

#include "WtvFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    using namespace OrvaneVdi::Ws2VirtCh;
    using namespace WtvFixture;

    // Builds the expected text of a message: the members that Envelope gives for type and id, then
    // own in the given order, one to a line, indented by four spaces. For request_info with id 7
    // and no members of its own, that is ver, type and id between the braces. Order and spacing
    // count, because the tests compare the result with the sent text as a whole.
    std::wstring Members(const std::wstring& type, long id, const std::vector<std::wstring>& own)
    {
        std::vector<std::wstring> all = Envelope(type, id);
        all.insert(all.end(), own.begin(), own.end());
        std::wstring text = L"{\n";
        // A comma follows each member but the last, so a message whose optional members are left
        // out still ends correctly.
        for (std::size_t i = 0; i < all.size(); ++i) text += L"    " + all[i] + (i + 1 < all.size() ? L",\n" : L"\n");
        return text + L"}";
    }

    // The values are positional; the response_info case shows where they go: device_vendor,
    // os_kind, cpu_arch and os_full, in that order.
    OrvaneVdi::VdiOs::PlatformInfo Platform()
    {
        return {L"thin-01", L"Linux", L"AMD64", L"Linux 6.1.0"};
    }

    class WtvWrite : public testing::Test, public ProtocolFixture
    {
    };

    TEST_F(WtvWrite, EveryMessageTypeByteForByte)
    {
        struct Case
        {
            std::string name;
            // A function and not a message, because the cases send different message types and
            // each needs the protocol made for it in the loop.
            std::function<void(Protocol&)> send;
            std::wstring text;
        };
        // The first case spells out its text in full, so the layout is also checked without the
        // Members helper. The others show which members may vanish: error drops an empty info and
        // an id_orig of boost::none but writes -1, status drops info and kind when nothing was
        // detected, even if they were passed, and send drops an empty method. response_info, by
        // contrast, writes an empty vdi_info.
        const std::vector<Case> cases = {
            {"transport_state, seven lines", [](Protocol& p) { p.Send(MsgTranspState(true, false, false)); },
             L"{\n    \"ver\" : \"1.1\",\n    \"type\" : \"transport_state\",\n    \"id\" : 7,\n"
             L"    \"connected\" : true,\n    \"remote_connected\" : false\n}"},
            {"transport_state resuming", [](Protocol& p) { p.Send(MsgTranspState(false, true, true)); },
             Members(L"transport_state", 7,
                     {L"\"connected\" : false", L"\"remote_connected\" : true", L"\"resuming\" : true"})},
            {"error bad_state_for_send",
             [](Protocol& p) { p.Send(MsgError(ErrKind::bad_state_for_send, L"bad state for send", -1)); },
             Members(L"error", 7, {L"\"name\" : \"bad_state_for_send\"", L"\"info\" : \"bad state for send\"",
                                   L"\"id_orig\" : -1"})},
            {"error bad_msg_format", [](Protocol& p) { p.Send(MsgError(ErrKind::bad_msg_format, L"x", boost::none)); },
             Members(L"error", 7, {L"\"name\" : \"bad_msg_format\"", L"\"info\" : \"x\""})},
            {"error without info", [](Protocol& p) { p.Send(MsgError(ErrKind::generic, L"", 3)); },
             Members(L"error", 7, {L"\"name\" : \"generic\"", L"\"id_orig\" : 3"})},
            {"status not detected", [](Protocol& p) { p.Send(MsgStatus(false, L"ignored", true)); },
             Members(L"status", 7, {L"\"vdi_detected\" : false"})},
            {"status Azure", [](Protocol& p) { p.Send(MsgStatus(true, L"Horizon 8", true)); },
             Members(L"status", 7,
                     {L"\"vdi_detected\" : true", L"\"vdi_info\" : \"Horizon 8\"", L"\"vdi_kind\" : \"Azure\""})},
            {"status VMware without info", [](Protocol& p) { p.Send(MsgStatus(true, L"", false)); },
             Members(L"status", 7, {L"\"vdi_detected\" : true", L"\"vdi_kind\" : \"VMware\""})},
            {"response_info, empty members too", [](Protocol& p) { p.Send(MsgResponseInfo(L"", Platform())); },
             Members(L"response_info", 7,
                     {L"\"vdi_info\" : \"\"", L"\"device_vendor\" : \"thin-01\"", L"\"os_kind\" : \"Linux\"",
                      L"\"cpu_arch\" : \"AMD64\"", L"\"os_full\" : \"Linux 6.1.0\""})},
            {"recv", [](Protocol& p) { p.Send(MsgRecv(9223372036854775807, L"{\"a\":1}")); },
             Members(L"recv", 7, {L"\"data\" : \"{\\\"a\\\":1}\"", L"\"id_orig\" : 9223372036854775807"})},
            {"send with method", [](Protocol& p) { p.Send(MsgSend(L"d", L"m")); },
             Members(L"send", 7, {L"\"method\" : \"m\"", L"\"data\" : \"d\""})},
            {"send without method", [](Protocol& p) { p.Send(MsgSend(L"d", L"")); },
             Members(L"send", 7, {L"\"data\" : \"d\""})},
            {"request_info", [](Protocol& p) { p.Send(MsgRequestInfo()); }, Members(L"request_info", 7, {})},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // A fresh protocol each time; seven messages first, so the counter
            // gives 7.
            ProtocolFixture f;
            for (int i = 0; i < 7; ++i) f.m_proto.Send(MsgRequestInfo());
            c.send(f.m_proto);
            // Seven messages with ids 0 to 6 and the one under test: each Send must hand over
            // exactly one text, or back() might be the wrong one.
            ASSERT_EQ(f.m_sent.size(), 8u);
            EXPECT_EQ(f.m_sent.back(), c.text);
        }
    }

    TEST_F(WtvWrite, OnlyMessagesWithoutIdAdvanceTheCounter)
    {
        m_proto.Send(MsgTranspState(true, true, false));        // 0
        // The third argument is the id to write, so the counter isn't used, and the next message
        // gets 1 and not 2.
        m_proto.Send(MsgRecv(5, L"x", 100));                    // its own id
        m_proto.Send(MsgResponseInfo(L"", Platform()));         // 1: not the request's id
        m_proto.Send(MsgError(ErrKind::bad_msg_format, L"e", boost::none));   // 2
        std::vector<std::wstring> ids;
        for (const std::wstring& t : m_sent) ids.push_back(Utils::JsonNode(t)[L"id"].AsString());
        EXPECT_EQ(ids, (std::vector<std::wstring>{L"0", L"100", L"1", L"2"}));

        // A new connection's protocol starts again at 0.
        ProtocolFixture next;
        // m_proto is still alive and has already counted to 3, so an id of 0 here shows that the
        // counter belongs to the protocol object and isn't shared.
        next.m_proto.Send(MsgRequestInfo());
        EXPECT_EQ(next.m_sent.at(0), Members(L"request_info", 0, {}));
    }

    TEST_F(WtvWrite, EscapesOfEveryKindOfCharacter)
    {
        struct Case
        {
            std::string name;
            std::wstring data;
            std::wstring written;
        };
        // The slash stays as it is, while U+007F is escaped like the control characters below
        // U+0020, with upper-case digits. The escaped range starts at U+D7FF, one before the
        // surrogates: D7FE and E000 are written as themselves, D7FF, D800 and DFFF as escapes. For
        // the highest character, 0x10FFFF - 0x10000 = 0xFFFFF, whose two ten-bit halves are both
        // 0x3FF, giving DBFF and DFFF.
        const std::vector<Case> cases = {
            {"quote, backslash, slash", L"\"\\/", L"\\\"\\\\/"},
            {"two-character escapes", L"\b\f\n\r\t", L"\\b\\f\\n\\r\\t"},
            {"other control characters", std::wstring(L"\x01") + L"\x1f" + L"\x7f", L"\\u0001\\u001F\\u007F"},
            {"non-ASCII as itself", L"\u00e9\u20ac\u4e2d", L"\u00e9\u20ac\u4e2d"},
            {"astral as a surrogate pair", std::wstring(1, wchar_t(0x1F600)), L"\\uD83D\\uDE00"},
            {"from U+D7FF to U+DFFF", std::wstring{wchar_t(0xD7FE), wchar_t(0xD7FF), wchar_t(0xD800), wchar_t(0xDFFF),
                                                   wchar_t(0xE000)},
             std::wstring(1, wchar_t(0xD7FE)) + L"\\uD7FF\\uD800\\uDFFF" + std::wstring(1, wchar_t(0xE000))},
            {"highest character", std::wstring(1, wchar_t(0x10FFFF)), L"\\uDBFF\\uDFFF"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // m_proto is shared by all cases, so earlier texts must go for at(0) to be the text of
            // this one.
            m_sent.clear();
            // The explicit id 0 keeps the counter out of it: each case expects id 0, however many
            // messages went before.
            m_proto.Send(MsgRecv(1, c.data, 0));
            EXPECT_EQ(m_sent.at(0), Members(L"recv", 0, {L"\"data\" : \"" + c.written + L"\"", L"\"id_orig\" : 1"}));
        }
    }

    TEST_F(WtvWrite, LogsTheMessageAndTheDataOfARecv)
    {
        m_log.root.RootNode().SetLevel(ZevLogV2::LevelToMask(16), true);
        m_log.Reset();
        // The message line keeps the data's own spacing, while the data line shows it parsed and
        // laid out anew.
        m_proto.Send(MsgRecv(4, L"{\"k\" : [1, 2]}"));
        m_proto.Send(MsgRecv(5, L"not json"));
        m_proto.Send(MsgTranspState(true, false, false));
        // The log has each message on one line, although the text sent has a line per member. Data
        // that isn't JSON is still sent and logged, just without a data line.
        const std::vector<std::string> expected = {
            "R.WsLeg.Proto|Tx|send { \"ver\": \"1.1\", \"type\": \"recv\", \"id\": 0, "
            "\"data\": \"{\\\"k\\\" : [1, 2]}\", \"id_orig\": 4 }",
            "R.WsLeg.Proto.Data|Tx|{ \"k\": [ 1, 2 ] }",
            "R.WsLeg.Proto|Tx|send { \"ver\": \"1.1\", \"type\": \"recv\", \"id\": 1, \"data\": \"not json\", "
            "\"id_orig\": 5 }",
            "R.WsLeg.Proto|Tx|send { \"ver\": \"1.1\", \"type\": \"transport_state\", \"id\": 2, "
            "\"connected\": true, \"remote_connected\": false }",
        };
        EXPECT_EQ(m_log.Lines(), expected);
    }
}
