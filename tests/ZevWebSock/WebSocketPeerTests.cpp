// Our WebSocket server and client against Node's ws, in both directions:
// text and binary messages at the frame-length boundaries and at 8 MiB,
// fragmented messages, ping/pong, a close with a code and reason, the
// messages queued before our side is destroyed, and the exact "Server" and
// User-Agent fields on the wire.

#include "NodePeer.h"
#include "WsOwner.h"

#include "Support/ProcessStartup.h"

#include <boost/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    // Runs the same message, ping and close tests once with our server and once with our client
    // facing the Node peer, then checks the opening handshake's fields. A connector fills a Pair,
    // and from then on the test drives the peer with JSON commands and reads its JSON events,
    // while our side's events are awaited as journal text such as "data text 6". Each wait on our
    // side moves past the entry it found, so waits must follow the order in which events are
    // expected. Message contents and errors are read from the owner after the matching wait.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using WsTest::NodePeer;
    using WsTest::WsOwner;
    using ZevWebSock::WebSocket;

    // A frame header holds lengths up to 125 directly; 126 is the first to need the 16-bit length,
    // 65535 the last that fits it, and 65536 the first to need the 64-bit one.
    const std::vector<std::size_t> c_sizes = {0, 1, 125, 126, 65535, 65536, 8u << 20};

    // Goes through c_str(), so the result ends at the first NUL in the value. A value that is not
    // a string makes as_string() throw.
    std::string Str(const boost::json::value& v)
    {
        return std::string(v.as_string().c_str());
    }

    // One connected pair: our side (server-side connection or client) and
    // the peer, with its handshake's record.
    struct Pair
    {
        // Declared first and so destroyed last: the peer is gone before the owner that holds our
        // socket.
        WsOwner owner;
        std::unique_ptr<NodePeer> peer;
        // Not owned: it points at a socket held by the owner, and dangles once the owner drops
        // that socket.
        WebSocket* ours = nullptr;
        boost::json::object handshake;      // the peer's "open" or "connection" event
    };

    // A failed ASSERT only returns from this function, leaving p.ours null; the caller has to
    // notice. The socket is fetched only after "connected", when the accepted one exists and its
    // handshake is done.
    void ConnectPeerToOurServer(Pair& p)
    {
        const int port = p.owner.StartServer();
        ASSERT_GT(port, 0);
        p.peer = std::make_unique<NodePeer>(
            std::vector<std::string>{"client", "ws://127.0.0.1:" + std::to_string(port) + "/path?x=1"});
        p.handshake = p.peer->WaitEvent("open");
        ASSERT_TRUE(p.owner.WaitFor("connected"));
        p.ours = &p.owner.Accepted(0);
    }

    // The peer picks its port and tells it in "listening", so the client can be created only after
    // that event. Any address in `extra` is overwritten; its other options are kept.
    void ConnectOurClientToPeer(Pair& p, const ZevWebSock::WebSockOptions& extra = {})
    {
        p.peer = std::make_unique<NodePeer>(std::vector<std::string>{"server"});
        const boost::json::object listening = p.peer->WaitEvent("listening");
        ASSERT_TRUE(listening.contains("port"));
        ZevWebSock::WebSockOptions options = extra;
        options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, static_cast<int>(listening.at("port").as_int64()));
        p.ours = &p.owner.Connect(options);
        p.handshake = p.peer->WaitEvent("connection");
        ASSERT_TRUE(p.owner.WaitFor("connected"));
    }

    using Connector = void (*)(Pair&);

    class WebSocketWithNodePeer : public testing::TestWithParam<std::pair<const char*, Connector>>
    {
    protected:
        // A connector that gave up early leaves the pointer null. A fatal failure here keeps the
        // test body from running, so the bodies use m_pair.ours without checking it.
        void SetUp() override
        {
            GetParam().second(m_pair);
            ASSERT_NE(m_pair.ours, nullptr);
        }

        Pair m_pair;
    };

    // All sizes go over one connection, so a wrong length in one frame would also upset the
    // messages after it. The empty binary message is expected at the peer too.
    TEST_P(WebSocketWithNodePeer, MessagesReachThePeerWhole)
    {
        for (const bool binary : {false, true})
        {
            for (const std::size_t size : c_sizes)
            {
                SCOPED_TRACE((binary ? "binary " : "text ") + std::to_string(size));
                m_pair.owner.Send(*m_pair.ours, binary ? WsTest::PatternBinary(size) : WsTest::PatternText(size));
                const boost::json::object msg = m_pair.peer->WaitEvent("message");
                ASSERT_FALSE(msg.empty());
                EXPECT_EQ(msg.at("binary").as_bool(), binary);
                EXPECT_EQ(msg.at("size").as_int64(), static_cast<std::int64_t>(size));
                const std::string expected = WsTest::Pattern(size);
                // The peer reports a hash instead of the content, so 8 MiB need not come back
                // through its event. Text and binary messages of one size carry the same pattern,
                // hence one expected value.
                EXPECT_EQ(msg.at("hash").as_int64(), WsTest::Fnv1a(expected.data(), expected.size()));
            }
        }
    }

    TEST_P(WebSocketWithNodePeer, MessagesFromThePeerArriveWhole)
    {
        for (const bool binary : {false, true})
        {
            for (const std::size_t size : c_sizes)
            {
                SCOPED_TRACE((binary ? "binary " : "text ") + std::to_string(size));
                m_pair.peer->Command({{"cmd", "send"}, {"binary", binary}, {"size", size}});
                // An empty binary message is not delivered: the marker after it comes first.
                m_pair.peer->Command({{"cmd", "send"}, {"binary", false}, {"text", "marker"}});
                if (binary && size == 0)
                {
                    // Received() is the latest message, so finding the marker there shows that the
                    // empty one did not come after it.
                    ASSERT_TRUE(m_pair.owner.WaitFor("data text 6"));
                    EXPECT_EQ(WsTest::Bytes(m_pair.owner.Received()), "marker");
                    continue;
                }
                // This wait must come before the marker's: "data text 6" also matches the entries
                // of the 65535 and 65536 byte texts, which would otherwise be taken for the
                // marker.
                ASSERT_TRUE(m_pair.owner.WaitFor(binary ? "data bin " : "data text "));
                ASSERT_TRUE(m_pair.owner.WaitFor("data text 6"));
                // One back from the latest: the marker is the latest, the message under test the
                // one before it.
                const ZevWebSock::WsData got = m_pair.owner.Received(1);
                EXPECT_EQ(got.IsTextMessage(), !binary);
                // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes.
                EXPECT_TRUE(WsTest::Bytes(got) == WsTest::Pattern(size));
            }
        }
    }

    TEST_P(WebSocketWithNodePeer, NonAsciiTextBothWays)
    {
        // Characters of two, three and four UTF-8 bytes, the last one outside the 16-bit range, so
        // each longer encoding is converted in both directions.
        const std::string utf8 = "h\xc3\xa9llo \xe2\x82\xac \xf0\x9d\x84\x9e";
        m_pair.peer->Command({{"cmd", "send"}, {"binary", false}, {"text", utf8}});
        ASSERT_TRUE(m_pair.owner.WaitFor("data text "));
        EXPECT_EQ(m_pair.owner.Received().GetTextMessage(), L"h\u00e9llo \u20ac \U0001D11E");
        m_pair.owner.Send(*m_pair.ours, ZevWebSock::WsData(std::wstring(L"h\u00e9llo \u20ac \U0001D11E")));
        EXPECT_EQ(Str(m_pair.peer->WaitEvent("message").at("text")), utf8);
    }

    TEST_P(WebSocketWithNodePeer, FragmentedMessagesArriveAsOne)
    {
        for (const bool binary : {false, true})
        {
            // The parts add up to 1 + 125 + 0 + 70000 + 3 = 70129 bytes. They include an empty
            // fragment in the middle and one that needs the 64-bit length.
            m_pair.peer->Command({{"cmd", "sendFragmented"}, {"binary", binary}, {"parts", {1, 125, 0, 70000, 3}}});
            // The entry carries the total size, so a fragment delivered on its own, such as "data
            // bin 125", does not satisfy the wait.
            ASSERT_TRUE(m_pair.owner.WaitFor(binary ? "data bin 70129" : "data text 70129"));
            EXPECT_TRUE(WsTest::Bytes(m_pair.owner.Received()) == WsTest::Pattern(70129));
        }
    }

    TEST_P(WebSocketWithNodePeer, PingIsAnsweredAndMessagesFlowOn)
    {
        m_pair.peer->Command({{"cmd", "ping"}, {"data", "are you there"}});
        // A pong must repeat the ping's data. The test calls nothing on our side, so the answer
        // comes from the connection itself.
        EXPECT_EQ(Str(m_pair.peer->WaitEvent("pong").at("data")), "are you there");
        m_pair.owner.Send(*m_pair.ours, WsTest::PatternText(10));
        EXPECT_EQ(m_pair.peer->WaitEvent("message").at("size").as_int64(), 10);
    }

    TEST_P(WebSocketWithNodePeer, CloseFromThePeerIsOneClosedError)
    {
        m_pair.peer->Command({{"cmd", "close"}, {"code", 4000}, {"reason", "bye now"}});
        const boost::json::object closed = m_pair.peer->WaitEvent("close");
        ASSERT_FALSE(closed.empty());
        EXPECT_EQ(closed.at("code").as_int64(), 4000);      // our stream answers with the peer's code
        ASSERT_TRUE(m_pair.owner.WaitFor("error ClosedError"));
        // The peer's close surfaces through the read that was pending, which is why the message
        // names async_read and not a close.
        EXPECT_THAT(m_pair.owner.errors.back().m_msg, testing::HasSubstr(L"async_read failed"));
        EXPECT_EQ(m_pair.owner.State(*m_pair.ours), WebSocket::sDisconnected);

        // Sending now is refused without a state change.
        m_pair.owner.Send(*m_pair.ours, WsTest::PatternText(1));
        ASSERT_TRUE(m_pair.owner.WaitFor("error CannotSendInTheStateError"));
        EXPECT_EQ(m_pair.owner.errors.back().m_msg, L"Send to socket that is not in Connected state");
        EXPECT_EQ(m_pair.owner.State(*m_pair.ours), WebSocket::sDisconnected);
    }

    // The whole room of messages, each of its own size, is queued and the
    // connection destroyed in the same call: the peer gets every one, in
    // order, and then the connection's end without a closing handshake (no
    // close frame from our side: 1006).
    TEST_P(WebSocketWithNodePeer, QueuedMessagesReachThePeerBeforeADestroyedConnectionEnds)
    {
        // Sizes run from 65536 upwards by one, so the size alone tells which message arrived and
        // in what order.
        const std::size_t base = 64u << 10;
        const std::size_t count = m_pair.owner.limits.sendRoom.items;
        // Sends and destruction share one task on the owner's thread, so none of the owner's other
        // tasks runs between them. Both containers are cleared because the direction decides which
        // one holds the socket; m_pair.ours must not be used afterwards.
        m_pair.owner.On([&] {
            for (std::size_t i = 0; i < count; ++i) m_pair.ours->Send(WsTest::PatternText(base + i));
            m_pair.owner.accepted.clear();
            m_pair.owner.clients.clear();
        });
        for (std::size_t i = 0; i < count; ++i)
        {
            const boost::json::object msg = m_pair.peer->WaitEvent("message");
            ASSERT_FALSE(msg.empty()) << "message " << i;
            EXPECT_EQ(msg.at("size").as_int64(), static_cast<std::int64_t>(base + i));
        }
        const boost::json::object closed = m_pair.peer->WaitEvent("close");
        ASSERT_FALSE(closed.empty());
        EXPECT_EQ(closed.at("code").as_int64(), 1006);
    }

    // The first of each pair becomes the suffix of the test's name, so it must be unique and a
    // valid identifier part.
    INSTANTIATE_TEST_SUITE_P(Directions, WebSocketWithNodePeer,
                             testing::Values(std::make_pair("OurServer", &ConnectPeerToOurServer),
                                             std::make_pair("OurClient",
                                                            static_cast<Connector>([](Pair& p) {
                                                                // The wrapper is needed because a default argument
                                                                // is not part of a function's type:
                                                                // ConnectOurClientToPeer takes two parameters and
                                                                // cannot itself be a Connector.
                                                                ConnectOurClientToPeer(p);
                                                            }))),
                             [](const auto& info) { return std::string(info.param.first); });

    TEST(WebSocketHandshakeOnTheWire, ServerFieldOfOurServer)
    {
        Pair p;
        ConnectPeerToOurServer(p);
        ASSERT_TRUE(p.handshake.contains("headers"));
        // Begins with Beast's own version string, so changing the Boost library can change the
        // expected text here and in the client's test.
        EXPECT_EQ(Str(p.handshake.at("headers").at("server")), "Boost.Beast/322 zev-vdi-websocket-srv");
    }

    TEST(WebSocketHandshakeOnTheWire, RequestOfOurClient)
    {
        Pair p;
        ZevWebSock::WebSockOptions options;
        // Given out of order on purpose: the request must list them by key, and "empty" must keep
        // its equals sign.
        options.m_queryParams = {{"b", "2"}, {"a", "x"}, {"empty", ""}};
        options.m_headers = {{"X-Extra", "yes"}};
        ConnectOurClientToPeer(p, options);
        ASSERT_TRUE(p.handshake.contains("headers"));
        const boost::json::value& headers = p.handshake.at("headers");
        EXPECT_EQ(Str(headers.at("user-agent")), "Boost.Beast/322 zev-vdi-websocket");
        // Node puts header names in lower case, so X-Extra is looked up as x-extra.
        EXPECT_EQ(Str(headers.at("x-extra")), "yes");
        EXPECT_EQ(Str(p.handshake.at("url")), "/?a=x&b=2&empty=");
        // The address is read on the owner's thread, as the socket requires, and copied out of the
        // optional before that temporary goes away.
        const ZevWebSock::SockAddrInfo addr = *[&] {
            boost::optional<ZevWebSock::SockAddrInfo> info;
            p.owner.On([&] { info = p.ours->GetAddrInfo(); });
            return info;
        }();
        EXPECT_EQ(Str(headers.at("host")), "127.0.0.1:" + std::to_string(addr.m_remote.Port()));
        EXPECT_EQ(addr.m_local.Host(), "127.0.0.1");
    }

    // The value must equal "mine" exactly, so the default text may be neither kept in front of it
    // nor appended.
    TEST(WebSocketHandshakeOnTheWire, ExtraHeaderReplacesUserAgent)
    {
        Pair p;
        ZevWebSock::WebSockOptions options;
        options.m_headers = {{"User-Agent", "mine"}};
        ConnectOurClientToPeer(p, options);
        ASSERT_TRUE(p.handshake.contains("headers"));
        EXPECT_EQ(Str(p.handshake.at("headers").at("user-agent")), "mine");
    }
}
