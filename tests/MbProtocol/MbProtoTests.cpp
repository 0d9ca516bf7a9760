// The protocol object: a client and a server wired back to back through
// their send functions. Headers of sent packets by direction, dispatch to
// the addressed context (the newest of an id, the default one otherwise, the
// default one after a refusal), draining after a bad packet, the log lines
// of sending, dispatching and registering, and the fatal misuses.

#include "MbProtocol/MbProto.h"
#include "PacketFixture.h"
#include "Support/DeathTest.h"
#include "ZevLogV2/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace PacketFixture;
    using SampleRecords::Hex;
    using testing::ElementsAre;

    // Peer takes its two command lists as types, so the direction flag is fixed in a default
    // constructor. Requests are what a client sends and a server reads.
    class Requests : public Commands
    {
    public:
        Requests() : Commands(true) {}
    };

    // The opposite direction: the same four commands with the same numbers, but with the request
    // flag off.
    class Responses : public Commands
    {
    public:
        Responses() : Commands(false) {}
    };

    using Peer = MbProtocol::MbProto<1, Requests, Responses>;

    // One peer with its log node, the packets it sent and the packets its
    // default context received (as "<contextToDispatch>:<record dump>").
    class PeerFixture
    {
    public:
        // Both callbacks capture this, so a PeerFixture has to stay at its address while m_proto
        // lives. The send callback just stores the bytes. Nothing reaches the other side until a
        // test passes them to PutData, which lets a test join, cut or repeat packets.
        PeerFixture(LogTest::CapturedRoot& log, bool server)
            : m_node(log.root.RootNode(), server ? "Server" : "Client"),
              m_proto(server, m_node, [this](const Utils::ByteArray& b) { m_sent.push_back(b); },
                      [this](const MbProtocol::Packet& p) { return Receive("default", p); })
        {
        }

        // Returns true, which tells the protocol that the packet was handled. An entry starts with
        // the handler's name, so a packet for id 7 that falls to the default context is stored as
        // "default:7:" plus the dump.
        bool Receive(const std::string& who, const MbProtocol::Packet& p)
        {
            // The dump is narrowed character by character below, which keeps the text intact only
            // for ASCII records such as the ones used here.
            const std::wstring dump = p.Data()->ToString();
            m_received.push_back(who + ":" + std::to_string(p.Header().contextToDispatch) + ":" +
                                 std::string(dump.begin(), dump.end()));
            return true;
        }

        // Declaration order matters: m_proto is built with m_node and its callbacks write to the
        // two vectors, so all three come before it and are destroyed after it.
        ZevLogV2::Log m_node;
        std::vector<Utils::ByteArray> m_sent;
        std::vector<std::string> m_received;
        Peer m_proto;
    };

    class MbProtoTest : public testing::Test
    {
    protected:
        // Must stay ahead of the two peers, whose log nodes hang under its root.
        LogTest::CapturedRoot m_log;
        PeerFixture m_client{m_log, false};
        PeerFixture m_server{m_log, true};

        // Info level only, or Info and the Packet tag's level.
        void SetLevels(bool withPacket)
        {
            // Level 7 is Info and 16 is the level of the Packet tag. The mask replaces the earlier
            // one, so SetLevels(false) also turns Packet off again.
            const ZevLogV2::LogLevelMask mask =
                ZevLogV2::LevelToMask(7) | (withPacket ? ZevLogV2::LevelToMask(16) : 0);
            m_log.root.RootNode().SetLevel(mask, true);
            // Drops the lines captured so far, such as those from building the fixtures, so that a
            // test compares just what follows.
            m_log.Reset();
        }

        std::vector<std::string> Lines() const { return m_log.Lines(); }
    };

    TEST_F(MbProtoTest, HeadersFollowTheDirection)
    {
        // The first argument of Send goes to contextToDispatch and the second to contextToReply:
        // here 7 is addressed and 3 is where an answer should go.
        m_client.m_proto.Send(7, 3, MakeData(1, "up"));
        m_server.m_proto.Send(0, 7, MakeData(2, "down"));
        ASSERT_EQ(m_client.m_sent.size(), 1u);
        ASSERT_EQ(m_server.m_sent.size(), 1u);
        // 50 characters of hex are 17 bytes: the direction byte, then the command, both contexts
        // and the version at four bytes each. The payload size and CRC behind them are left out.
        EXPECT_EQ(Hex(m_client.m_sent[0]).substr(0, 50), "01 00 00 00 00 00 00 00 07 00 00 00 03 00 00 00 01");
        EXPECT_EQ(Hex(m_server.m_sent[0]).substr(0, 50), "00 00 00 00 00 00 00 00 00 00 00 00 07 00 00 00 01");

        m_server.m_proto.PutData(m_client.m_sent[0]);
        m_client.m_proto.PutData(m_server.m_sent[0]);
        // The server has no context 7, so its default context gets the packet, with the addressed
        // id still in the header.
        EXPECT_THAT(m_server.m_received,
                    ElementsAre(testing::StartsWith("default:7:type = SampleRecords::Tunnel::Data: {\n   m_id: 1\n")));
        ASSERT_EQ(m_client.m_received.size(), 1u);

        // Each side refuses its own direction.
        try
        {
            // The client's own packet carries direction byte 1, while a client accepts responses,
            // which carry 0.
            m_client.m_proto.PutData(m_client.m_sent[0]);
            FAIL() << "accepted";
        }
        catch (const MbProtocol::BadIncomingPacket& e)
        {
            const std::wstring msg = e.Msg();
            // Just the beginning and the end of the message are compared, which leaves the
            // packet's full description between them open.
            EXPECT_EQ(msg.substr(0, 32), L"Bad incoming packet PACKET req c");
            EXPECT_EQ(msg.substr(msg.size() - 24), L"; Bad req/resp in packet");
        }
    }

    TEST_F(MbProtoTest, PacketsArriveInStreamOrderAcrossPieces)
    {
        // The three packets are joined and handed over in one PutData call, which has to dispatch
        // them all before it returns.
        for (int id = 1; id <= 3; ++id) m_client.m_proto.Send(0, 0, MakeData(id, "x"));
        m_server.m_proto.PutData(Join(m_client.m_sent));
        ASSERT_EQ(m_server.m_received.size(), 3u);
        EXPECT_NE(m_server.m_received[2].find("m_id: 3"), std::string::npos);

        const Utils::ByteArray& one = m_client.m_sent[0];
        // 20 bytes end inside the 25-byte header, so there is nothing to dispatch yet and the
        // count stays at 3. The remaining bytes then complete the packet.
        m_server.m_proto.PutData(Utils::ByteArray(one.Data(), 20));
        EXPECT_EQ(m_server.m_received.size(), 3u);
        m_server.m_proto.PutData(Utils::ByteArray(one.Data() + 20, one.Size() - 20));
        EXPECT_EQ(m_server.m_received.size(), 4u);
    }

    TEST_F(MbProtoTest, ContextsReceiveTheirPackets)
    {
        std::vector<std::string> calls;
        // Captured by reference, so the test can make the second context refuse later without
        // registering it anew.
        bool secondAccepts = true;
        // Both contexts use id 5. The one registered last hides this one, so "first" must not show
        // up in calls at any point of the test.
        MbProtocol::Context first(m_server.m_proto, 5, "first", [&](const MbProtocol::Packet&) {
            calls.push_back("first");
            return true;
        });
        MbProtocol::Context second(m_server.m_proto, 5, "second", [&](const MbProtocol::Packet&) {
            calls.push_back("second");
            return secondAccepts;
        });
        EXPECT_EQ(m_server.m_proto.DefaultContext().Info(), "'default'[0]");
        EXPECT_EQ(second.Info(), "'second'[5]");

        m_client.m_proto.Send(5, 0, MakeData(1, ""));
        m_client.m_proto.Send(7, 0, MakeData(2, ""));     // no context 7
        // The packet for 5 goes to "second". The one for 7 finds no context and goes to the
        // default one, which is why m_received grows by one.
        m_server.m_proto.PutData(Join(m_client.m_sent));
        EXPECT_THAT(calls, ElementsAre("second"));
        ASSERT_EQ(m_server.m_received.size(), 1u);
        EXPECT_EQ(m_server.m_received[0].substr(0, 10), "default:7:");

        SetLevels(false);
        secondAccepts = false;
        // The same packet again, now refused by "second". It is then offered to the default
        // context and not to the older context with id 5: calls gains one more "second" and
        // m_received goes from 1 to 2.
        m_server.m_proto.PutData(m_client.m_sent[0]);
        EXPECT_THAT(calls, ElementsAre("second", "second"));
        EXPECT_EQ(m_server.m_received.size(), 2u);
        // Contains is used because the log may hold other lines of the same dispatch.
        EXPECT_THAT(Lines(), testing::Contains("R.Server.proto|Warning|Packet was not dispatched, try with default handler"));
    }

    TEST_F(MbProtoTest, RegistrationIsLogged)
    {
        SetLevels(false);
        {
            // The inner block ends the context's life before the log is read; its destructor
            // writes the Unregister line.
            MbProtocol::Context context(m_client.m_proto, 9, "ctx", [](const MbProtocol::Packet&) { return true; });
        }
        EXPECT_THAT(Lines(), ElementsAre("R.Client.proto|Info|Register context: 'ctx'[9]",
                                         "R.Client.proto|Info|Unregister context: 'ctx'[9]"));
    }

    TEST_F(MbProtoTest, SendingAndDispatchAreLoggedUnlessQuiet)
    {
        // The values are easy to find in the dump below: 300 appears as 01 2c, "abc" as 61 62 63
        // and the binary data as 78 9c. The 14 bytes there match data[14] in the description.
        SampleRecords::Tunnel::Data data;
        data.m_id = 300;
        data.m_strData = "abc";
        data.m_binData = SampleRecords::Bytes("78 9c");
        const std::string description = "PACKET req cmd = 0 [Data] contextToDispatch = 0 contextToReply = 0 ver = 1 data[14]";
        const std::string dump = " {04 cd 01 2c 0a a3 61 62 63 0c 02 a2 78 9c}";

        // With Info alone, both lines describe the packet but leave out its body.
        SetLevels(false);
        m_client.m_proto.Send(0, 0, data);
        m_server.m_proto.PutData(m_client.m_sent.back());
        EXPECT_THAT(Lines(), ElementsAre("R.Client.proto|Info|Sending " + description,
                                         "R.Server.proto|Info|Dispatch to 'default'[0]; " + description));

        // With the Packet level on, both lines gain the body dump. The sending line stays at Info,
        // while the dispatch line moves to Packet.
        SetLevels(true);
        m_client.m_proto.Send(0, 0, data);
        m_server.m_proto.PutData(m_client.m_sent.back());
        EXPECT_THAT(Lines(), ElementsAre("R.Client.proto|Info|Sending " + description + dump,
                                         "R.Server.proto|Packet|Dispatch to 'default'[0]; " + description + dump));

        // Level carries TraitNonTraceable, so neither side logs it even with both levels on. It is
        // still delivered, which makes it the third packet received.
        SetLevels(true);
        Level level;
        m_client.m_proto.Send(0, 0, level);
        m_server.m_proto.PutData(m_client.m_sent.back());
        EXPECT_TRUE(Lines().empty());
        EXPECT_EQ(m_server.m_received.size(), 3u);
    }

    TEST_F(MbProtoTest, BadPacketLeavesTheFollowingOnesBuffered)
    {
        m_client.m_proto.Send(0, 0, MakeData(1, ""));
        // Command 9 is not in the list of four. Frame writes a valid header and CRC, so the packet
        // is refused for its command and the framing stays intact.
        const Utils::ByteArray bad = Frame(Header(true, 9), Utils::ByteArray());
        m_client.m_proto.Send(0, 0, MakeData(2, ""));
        const Utils::ByteArray stream = Join({m_client.m_sent[0], bad, m_client.m_sent[1]});

        // The packet ahead of the bad one is dispatched before the exception leaves PutData, hence
        // one received. The one behind it stays in the buffer.
        EXPECT_THROW(m_server.m_proto.PutData(stream), MbProtocol::BadIncomingPacket);
        EXPECT_EQ(m_server.m_received.size(), 1u);
        m_server.m_proto.PutData(Utils::ByteArray());     // drains what is buffered
        EXPECT_EQ(m_server.m_received.size(), 2u);

        // A handler's exception leaves the same way.
        MbProtocol::Context throwing(m_server.m_proto, 4, "throwing", [](const MbProtocol::Packet&) -> bool {
            // Thrown out of the handler, this passes through the dispatch and leaves PutData with
            // its type unchanged.
            throw std::runtime_error("handler failed");
        });
        m_client.m_proto.Send(4, 0, MakeData(3, ""));
        m_client.m_proto.Send(0, 0, MakeData(4, ""));
        // m_sent[2] is addressed to the throwing context 4 and m_sent[3] to the default one. The
        // first is already taken from the buffer when its handler throws, so the next PutData
        // delivers the second and does not repeat the first.
        EXPECT_THROW(m_server.m_proto.PutData(Join({m_client.m_sent[2], m_client.m_sent[3]})), std::runtime_error);
        EXPECT_EQ(m_server.m_received.size(), 2u);
        m_server.m_proto.PutData(Utils::ByteArray());
        EXPECT_EQ(m_server.m_received.size(), 3u);
    }

    // The command lists belong to no single protocol object: an object made
    // after another one has gone, and objects made on several threads at
    // once, each read what their peer sends.
    TEST_F(MbProtoTest, ObjectsMadeLaterOrOnOtherThreadsStillRead)
    {
        m_client.m_proto.Send(0, 0, MakeData(1, "first"));
        {
            // Lives in its own block so that a whole protocol object has been built, used and
            // destroyed before the next one is made.
            PeerFixture gone(m_log, true);
            gone.m_proto.PutData(m_client.m_sent[0]);
            ASSERT_EQ(gone.m_received.size(), 1u);
        }
        PeerFixture later(m_log, true);
        later.m_proto.PutData(m_client.m_sent[0]);
        EXPECT_EQ(later.m_received.size(), 1u);

        constexpr int c_threads = 4;
        // One counter per thread, each in its own element, so the threads need no lock. The vector
        // must not be resized while they run.
        std::vector<std::size_t> received(c_threads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < c_threads; ++t)
        {
            // t is copied because the loop changes it while the threads run. The rest is captured
            // by reference and has to outlive them, which the join below ensures.
            threads.emplace_back([&, t] {
                ZevLogV2::Log node(m_log.root.RootNode(), "Thread" + std::to_string(t));
                std::vector<Utils::ByteArray> sent;
                Peer client(false, node, [&](const Utils::ByteArray& b) { sent.push_back(b); },
                            [](const MbProtocol::Packet&) { return true; });
                Peer server(true, node, [](const Utils::ByteArray&) {}, [&](const MbProtocol::Packet&) {
                    ++received[std::size_t(t)];
                    return true;
                });
                client.Send(0, 0, MakeData(t, "x"));
                // at() throws if the client sent nothing; an exception that leaves a thread
                // function ends the whole program.
                server.PutData(sent.at(0));
            });
        }
        // Joining first makes the counters' final values visible to this thread before they are
        // compared.
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(received, std::vector<std::size_t>(c_threads, 1u));
    }

    TestSupport::DeathCase ProtoAsserts(const std::string& text, std::function<void()> fn)
    {
        // Expects death by SIGTERM with the text alone between the marker lines. The markers make
        // a short text such as "ok" match the complete message and not a part of some longer one.
        return {text, std::move(fn), SIGTERM, testing::HasSubstr(">>>\n" + text + "\n<<<\n")};
    }

    TEST(MbProtoDeathTest, MisuseIsFatal)
    {
        const auto accept = [](const MbProtocol::Packet&) { return true; };
        const auto send = [](const Utils::ByteArray&) {};
        TestSupport::ExpectDeaths({
            ProtoAsserts("m_sendFn", [&] {
                // The log and peers are built inside the closure, so nothing exists until the case
                // runs and no state is shared between cases.
                LogTest::CapturedRoot log;
                Peer(false, log.root.RootNode(), Peer::DataSendFn(), accept);
            }),
            ProtoAsserts("Sending bad packet with type " + std::string(typeid(SampleRecords::Text).name()), [&] {
                LogTest::CapturedRoot log;
                // Text is not among the four types added to the command lists, so Send has no
                // command number for it.
                Peer(false, log.root.RootNode(), send, accept).Send(0, 0, SampleRecords::Text());
            }),
            ProtoAsserts("ok", [&] {
                LogTest::CapturedRoot log;
                // The default context is the last resort for a packet. When it refuses as well,
                // nobody is left to take it and the dispatch is fatal.
                Peer server(true, log.root.RootNode(), send, [](const MbProtocol::Packet&) { return false; });
                // The client's send function feeds the server directly, so the server's assertion
                // fires inside the client's Send call.
                Peer client(false, log.root.RootNode(), [&](const Utils::ByteArray& b) { server.PutData(b); }, accept);
                client.Send(0, 0, SampleRecords::Empty());
            }),
            ProtoAsserts("!m_desc.empty()", [&] {
                LogTest::CapturedRoot log;
                Peer peer(false, log.root.RootNode(), send, accept);
                // The handler is valid here, so the empty description is the sole reason for the
                // failure. The next case turns this round: a description but no handler.
                MbProtocol::Context(peer, 3, "", accept);
            }),
            ProtoAsserts("m_handlerFn", [&] {
                LogTest::CapturedRoot log;
                Peer peer(false, log.root.RootNode(), send, accept);
                MbProtocol::Context(peer, 3, "x", MbProtocol::Context::OnPacketFn());
            }),
        });
    }
}
