// What the bridge reads from the local application: the accepted messages
// and their members, the readers of "recv" and "transport_state", Unicode in
// every form, the texts that are refused (each with what is thrown), the log
// lines of reading, and the fatal misuses.

#include "Support/DeathTest.h"
#include "Support/ProcessStartup.h"
#include "Utils/StringUtils.h"
#include "WtvFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace OrvaneVdi::Ws2VirtCh;
    using namespace WtvFixture;

    // Deferred initialisation installs the JSON reader's "\\u" run decoder.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    // Joins a GoogleTest fixture to the protocol under test: ProtocolFixture supplies m_proto,
    // which parses and sends, m_sent, which collects the texts it sends, and m_log, which captures
    // its log lines. GoogleTest builds a new fixture object for each TEST_F, so the id counter,
    // sent texts and log of one test don't reach the next. Most tests here pass a literal JSON
    // text to ParseMessage and check the typed message or the exception that comes back.
    class WtvRead : public testing::Test, public ProtocolFixture
    {
    protected:
        // Parses a text that should be a send message and returns it typed. As gives an empty
        // pointer when the message has another type, which is why the longer tests check the
        // result with ASSERT_TRUE before they touch its members.
        boost::shared_ptr<MsgSend> ReadSend(const std::wstring& text) const
        {
            const Message msg = m_proto.ParseMessage(text);
            // EXPECT and not ASSERT, because the fatal GoogleTest macros return without a value
            // and don't compile in a function that returns one.
            EXPECT_EQ(msg.Info(), "OrvaneVdi::Ws2VirtCh::MsgSend");
            return msg.As<MsgSend>();
        }
    };

    TEST_F(WtvRead, AcceptedMessages)
    {
        const auto send = ReadSend(L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":12,\"method\":\"m\",\"data\":\"d\"}");
        ASSERT_TRUE(send);
        EXPECT_EQ(send->m_id, 12);
        EXPECT_EQ(send->m_method, L"m");
        EXPECT_EQ(send->m_data, L"d");

        // Version 1.0, members in another order, extra members, no method.
        const auto old = ReadSend(L"{\"data\":\"x\",\"extra\":{\"a\":[1]},\"id\":-1,\"type\":\"send\",\"ver\":\"1.0\"}");
        ASSERT_TRUE(old);
        EXPECT_EQ(old->m_id, -1) << "a received -1 stays -1";
        EXPECT_EQ(old->m_method, L"");
        EXPECT_EQ(old->m_data, L"x");

        // As doubles as the type test: it yields a pointer for the type that was read and an empty
        // one for a different message type, as the last check on exit shows.
        const Message exit = m_proto.ParseMessage(L"{\"ver\":\"1.1\",\"type\":\"request_exit\",\"id\":3,\"reason\":\"bye\"}");
        ASSERT_TRUE(exit.As<MsgRequestExit>());
        EXPECT_EQ(exit.As<MsgRequestExit>()->m_reason, L"bye");
        EXPECT_FALSE(exit.As<MsgSend>());

        // The two ends of the int64 range must survive digit for digit. A reader that went through
        // double would fail here, as 9223372036854775807 would round to 9223372036854775808.
        const Message info = m_proto.ParseMessage(L"{\"ver\":\"1.1\",\"type\":\"request_info\",\"id\":9223372036854775807}");
        ASSERT_TRUE(info.As<MsgRequestInfo>());
        EXPECT_EQ(info.Get().m_id, INT64_MAX);
        EXPECT_EQ(m_proto.ParseMessage(L"{\"ver\":\"1.1\",\"type\":\"request_info\",\"id\":-9223372036854775808}")
                      .Get()
                      .m_id,
                  INT64_MIN);
    }

    // A string member also takes a boolean or a number, as its text.
    TEST_F(WtvRead, StringMembersTakeScalars)
    {
        EXPECT_EQ(ReadSend(L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":true}")->m_data, L"true");
        // method is given as false only to show that a boolean there doesn't get the message
        // refused; the value compared is data.
        EXPECT_EQ(ReadSend(L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":42,\"method\":false}")->m_data, L"42");
    }

    TEST_F(WtvRead, UnicodeOfEveryKind)
    {
        struct Case
        {
            std::string name;
            // Spliced into the JSON text as it stands, so a doubled backslash in the C++ literal
            // is the single backslash that the JSON reader sees.
            std::wstring escaped;      // as written inside the JSON string
            std::wstring data;         // what is read
        };
        // A character above U+FFFF is one wchar_t here, so the tests need a 32-bit wchar_t. The
        // escaped pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one element and
        // not two. In the last case the second escape has just two digits before the closing
        // quote: the text is accepted, the backslash and u are dropped and the digits stay, which
        // gives A00.
        const std::vector<Case> cases = {
            {"raw non-ASCII", L"\u00e9\u4e2d", L"\u00e9\u4e2d"},
            {"raw astral", std::wstring(1, wchar_t(0x1F600)), std::wstring(1, wchar_t(0x1F600))},
            {"escaped pair: one character", L"\\uD83D\\uDE00", std::wstring(1, wchar_t(0x1F600))},
            {"lower-case escapes", L"\\ud83d\\ude00", std::wstring(1, wchar_t(0x1F600))},
            {"escaped BMP", L"\\u00e9", L"\u00e9"},
            {"line feed and quote", L"a\\nb\\\"c", L"a\nb\"c"},
            {"short escape at the end", L"\\u0041\\u00", L"A00"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const auto send = ReadSend(L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":\"" + c.escaped + L"\"}");
            ASSERT_TRUE(send);
            EXPECT_EQ(send->m_data, c.data);
        }
    }

    // Lone and reversed surrogate escapes are accepted, never refused: a
    // lone escape alone stays the element it names; inside a run of escapes
    // the run is read as UTF-16, where an unpaired surrogate becomes U+FFFD.
    TEST_F(WtvRead, LoneSurrogatesAreAccepted)
    {
        struct Case
        {
            std::wstring escaped;
            // Expected elements as numbers, since surrogates and U+FEFF are hard to tell apart
            // when a failed comparison prints them as text.
            std::vector<unsigned> data;
        };
        // The first two cases have a lone escape, kept as it is even between ordinary letters. In
        // the others adjacent escapes form a run: DE00 D83D is in the wrong order, so neither half
        // finds a partner and two U+FFFD result, while D83D DE00 D800 gives the character 1F600
        // and then one U+FFFD for the leftover half. U+FEFF at the start of a run is kept as data
        // and not swallowed as a byte order mark.
        const std::vector<Case> cases = {
            {L"\\uD800", {0xD800}},
            {L"x\\uDFFFy", {0x78, 0xDFFF, 0x79}},
            {L"\\uDE00\\uD83D", {0xFFFD, 0xFFFD}},
            {L"\\uD800\\u0041", {0xFFFD, 0x41}},
            {L"\\uD83D\\uDE00\\uD800", {0x1F600, 0xFFFD}},
            {L"\\uFEFF\\u0041", {0xFEFF, 0x41}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Utils::WstringToUtf8(c.escaped));
            const auto send = ReadSend(L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":\"" + c.escaped + L"\"}");
            ASSERT_TRUE(send);
            EXPECT_EQ(std::vector<unsigned>(send->m_data.begin(), send->m_data.end()), c.data);
        }
    }

    TEST_F(WtvRead, RefusedTexts)
    {
        // Two kinds of refusal are told apart: JsonNode::Error for a text or member that can't be
        // read as JSON of the expected shape, and ESS::Exception for a readable version or type
        // that the protocol doesn't accept.
        const std::type_info& jsonError = typeid(Utils::JsonNode::Error);
        const std::type_info& essError = typeid(ESS::Exception);
        struct Case
        {
            std::string name;
            std::wstring text;
            // A reference, because std::type_info can't be copied; the objects that typeid names
            // live until the program ends.
            const std::type_info& type;
            // A part of the expected message, not the whole: for a missing or mistyped member it
            // is the member's name.
            std::string message;
        };
        // The brackets balance, so the nesting depth is the only reason for the parser to refuse
        // this text.
        const std::wstring deep = std::wstring(600, L'[') + std::wstring(600, L']');
        // Each text has one defect, so the message shows which check caught it. A version given as
        // the number 1.1 is refused although its text equals an accepted version, unlike data,
        // which takes a number as text. The large ids fail at different stages:
        // 9223372036854775808 and 18446744073709551615 still parse and are refused when id is read
        // as int64, while 18446744073709551616 no longer fits uint64 and is refused by the parser
        // itself.
        const std::vector<Case> cases = {
            {"not JSON", L"{\"ver\":", jsonError, "JSON format is incorrect"},
            {"empty", L"", jsonError, "JSON format is incorrect"},
            {"a scalar root", L"\"send\"", jsonError, ""},
            {"an array root", L"[1]", jsonError, "ver"},
            {"nested 600 deep", deep, jsonError, "JSON format is incorrect"},
            {"no ver", L"{\"type\":\"send\",\"id\":1,\"data\":\"d\"}", jsonError, "ver"},
            {"ver as a number", L"{\"ver\":1.1,\"type\":\"send\",\"id\":1,\"data\":\"d\"}", essError, "Bad version: 1.1"},
            {"ver 1", L"{\"ver\":1,\"type\":\"send\",\"id\":1,\"data\":\"d\"}", essError, "Bad version: 1"},
            {"ver 1.2", L"{\"ver\":\"1.2\",\"type\":\"send\",\"id\":1,\"data\":\"d\"}", essError, "Bad version: 1.2"},
            {"no type", L"{\"ver\":\"1.1\",\"id\":1,\"data\":\"d\"}", jsonError, "type"},
            {"type in another case", L"{\"ver\":\"1.1\",\"type\":\"Send\",\"id\":1,\"data\":\"d\"}", essError,
             "Can't find type in factory: Send"},
            {"a type the bridge writes", L"{\"ver\":\"1.1\",\"type\":\"recv\",\"id\":1,\"data\":\"d\",\"id_orig\":1}",
             essError, "Can't find type in factory: recv"},
            {"no id", L"{\"ver\":\"1.1\",\"type\":\"send\",\"data\":\"d\"}", jsonError, "id"},
            {"id as text", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":\"1\",\"data\":\"d\"}", jsonError, "id"},
            {"id as a real", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1.5,\"data\":\"d\"}", jsonError, "id"},
            {"id above int64", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":9223372036854775808,\"data\":\"d\"}", jsonError,
             "out of the int64 range"},
            {"id at uint64 max", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":18446744073709551615,\"data\":\"d\"}",
             jsonError, "out of the int64 range"},
            {"id beyond uint64", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":18446744073709551616,\"data\":\"d\"}",
             jsonError, "JSON format is incorrect: number out of range"},
            {"no data", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1}", jsonError, "data"},
            {"data null", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":null}", jsonError, "data"},
            {"data an object", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":{}}", jsonError, "data"},
            {"method an array", L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":\"d\",\"method\":[]}", jsonError,
             "method"},
            {"no reason", L"{\"ver\":\"1.1\",\"type\":\"request_exit\",\"id\":1}", jsonError, "reason"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            try
            {
                m_proto.ParseMessage(c.text);
                // Non-fatal, so the remaining cases still run when one text is accepted by
                // mistake.
                ADD_FAILURE() << "accepted";
            }
            catch (const ESS::BaseException& e)
            {
                // The catch is by reference, so typeid gives the type actually thrown and not
                // BaseException. The match is exact: an exception class derived from the expected
                // one would fail here. The names are compared as strings so that a failure prints
                // both.
                EXPECT_EQ(std::string(typeid(e).name()), std::string(c.type.name()));
                EXPECT_NE(Utils::WstringToUtf8(e.Msg()).find(c.message), std::string::npos)
                    << Utils::WstringToUtf8(e.Msg());
            }
        }
    }

    // Refused before it is parsed, however well-formed. A text of exactly
    // the bound goes on to the parser (here it fails there, at its first
    // character, which keeps the case cheap).
    TEST_F(WtvRead, TextAboveTheMessageBoundIsRefused)
    {
        // 17825792, counted in characters of the wide string and not in bytes.
        const std::size_t bound = 17u * 1024u * 1024u;
        // Turns the outcome into one string, the exception's type name and message or "accepted",
        // so that both sides of the bound can be checked with a single comparison.
        const auto refusal = [this](const std::wstring& text)
        {
            try
            {
                m_proto.ParseMessage(text);
            }
            catch (const ESS::BaseException& e)
            {
                return std::string(typeid(e).name()) + ": " + Utils::WstringToUtf8(e.Msg());
            }
            return std::string("accepted");
        };
        // One x and bound - 1 spaces make exactly bound characters. Getting the parser's error,
        // and not the length error, proves that the length check let the text through.
        EXPECT_NE(refusal(L"x" + std::wstring(bound - 1, L' ')).find("JSON format is incorrect"), std::string::npos);

        const std::wstring head = L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":\"";
        // The filler makes up what head and the two closing characters leave over: head.size() +
        // (bound + 1 - head.size() - 2) + 2 = bound + 1, that is 17825793. The JSON is
        // well-formed, so only its length can be the reason for the refusal.
        const std::wstring text = head + std::wstring(bound + 1 - head.size() - 2, L'a') + L"\"}";
        EXPECT_EQ(refusal(text), std::string(typeid(ESS::Exception).name()) + ": Message is too long: 17825793 characters");
    }

    // The readers that the test transport uses on the bridge's own texts.
    TEST_F(WtvRead, RecvAndTransportStateReadWhatTheBridgeWrites)
    {
        m_proto.Send(MsgRecv(-5, L"\u00e9\"\n" + std::wstring(1, wchar_t(0x1F600))));
        m_proto.Send(MsgTranspState(true, false, false));
        m_proto.Send(MsgTranspState(false, true, true));

        // The first message sent takes 0 from the counter as its own id, while the -5 passed to
        // the constructor travels as id_orig. The data holds a quote, a line feed and a character
        // above U+FFFF, so writer and reader must agree on the escapes.
        const MsgRecv recv{Utils::JsonNode(m_sent.at(0))};
        EXPECT_EQ(recv.m_id, 0);
        EXPECT_EQ(recv.m_idOrig, -5);
        EXPECT_EQ(recv.m_data, L"\u00e9\"\n" + std::wstring(1, wchar_t(0x1F600)));

        const MsgTranspState quiet{Utils::JsonNode(m_sent.at(1))};
        EXPECT_TRUE(quiet.m_connected);
        EXPECT_FALSE(quiet.m_remoteConnected);
        EXPECT_FALSE(quiet.m_resuming) << "absent reads as false";
        const MsgTranspState resuming{Utils::JsonNode(m_sent.at(2))};
        EXPECT_TRUE(resuming.m_resuming);

        // Booleans are read strictly: 1 isn't taken as true, and resuming may be absent but must
        // be a boolean when present. id_orig has the same int64 limit as id.
        EXPECT_THROW(MsgTranspState(Utils::JsonNode(L"{\"id\":1,\"connected\":1,\"remote_connected\":true}")),
                     Utils::JsonNode::Error);
        EXPECT_THROW(MsgTranspState(Utils::JsonNode(L"{\"id\":1,\"connected\":true,\"remote_connected\":true,"
                                                    L"\"resuming\":\"yes\"}")),
                     Utils::JsonNode::Error);
        EXPECT_THROW(MsgRecv(Utils::JsonNode(L"{\"id\":1,\"data\":\"d\",\"id_orig\":18446744073709551615}")),
                     Utils::JsonNode::Error);
    }

    TEST_F(WtvRead, LogsTheMessageAndTheDataOfASend)
    {
        // The log is reset after the level is set and before the first message, as the captured
        // lines are compared as a whole below.
        m_log.root.RootNode().SetLevel(ZevLogV2::LevelToMask(16), true);
        m_log.Reset();
        // The data is itself JSON inside a JSON string, so it gets a second log line under
        // Proto.Data, unescaped and laid out anew.
        m_proto.ParseMessage(L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":1,\"data\":\"{\\\"k\\\":[1,2]}\"}");
        // Data that is not JSON: the message is still read, without a data line.
        ASSERT_TRUE(m_proto.ParseMessage(L"{\"ver\":\"1.1\",\"type\":\"send\",\"id\":2,\"data\":\"{oops\"}")
                        .As<MsgSend>());
        m_proto.ParseMessage(L"{\"ver\":\"1.1\",\"type\":\"request_info\",\"id\":3}");
        // Comparing the full list also proves what isn't logged: no data line follows message 2,
        // whose data doesn't parse, or message 3, which has no data.
        const std::vector<std::string> expected = {
            "R.WsLeg.Proto|Rx|recv { \"ver\": \"1.1\", \"type\": \"send\", \"id\": 1, \"data\": \"{\\\"k\\\":[1,2]}\" }",
            "R.WsLeg.Proto.Data|Rx|{ \"k\": [ 1, 2 ] }",
            "R.WsLeg.Proto|Rx|recv { \"ver\": \"1.1\", \"type\": \"send\", \"id\": 2, \"data\": \"{oops\" }",
            "R.WsLeg.Proto|Rx|recv { \"ver\": \"1.1\", \"type\": \"request_info\", \"id\": 3 }",
        };
        EXPECT_EQ(m_log.Lines(), expected);
    }

    TEST(WtvMisuse, IsFatal)
    {
        // Each entry gives a label, the code that must die, the signal that ends the process and a
        // matcher for its output. The matcher names the failed condition, so a death for some
        // other reason doesn't pass.
        TestSupport::ExpectDeaths({
            {"a protocol without a send function", []
             {
                 LogTest::CapturedRoot log;
                 Protocol proto(log.root.RootNode(), Protocol::SendFn());
             }, SIGTERM, TestSupport::ContainsInOrder({"m_sendFn"})},
            {"a message holding nothing", [] { Message msg{boost::shared_ptr<MsgBase>()}; }, SIGTERM,
             TestSupport::ContainsInOrder({"m_msg"})},
            {"an error kind out of range", []
             {
                 ErrKind kind;
                 // This relies on 4 not being a valid index of ErrKind; a new kind that made it
                 // valid would stop this case from dying.
                 kind.SetValueIndex(4);
             }, SIGTERM, TestSupport::ContainsInOrder({"RawInfo().IsValidIndex(val)"})},
        });
    }
}
