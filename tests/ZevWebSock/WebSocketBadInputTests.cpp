// What a WebSocket connection does with peers that misbehave: an oversized
// message is refused from its frame header on, garbage or a stalled
// handshake fail that connection alone, hundreds of clients that connect and
// drop leave the server serving and nothing alive; the send queue refuses
// the message beyond its limit and loses or reorders none before it; a
// destroyed connection whose peer reads nothing ends at its close's time
// limit; a client that cannot connect or is not yet connected says so once.

#include "NodePeer.h"
#include "RawClient.h"
#include "ShortTimeout.h"
#include "WsOwner.h"

#include "Utils/StringUtils.h"
#include "ZevWebSock/details/DetailStats.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <list>

namespace
{
    using WsTest::RawClient;
    using WsTest::ShortTimeout;
    using WsTest::WsOwner;
    using ZevWebSock::WebSocket;

    std::int32_t LiveSockets()
    {
        return ZevWebSock::details::DetStatsInstance().LockPtr()->m_sockets;
    }

    TEST(WebSocketBadInput, MessageAbove17MiBIsRefusedBeforeItsPayloadArrives)
    {
        WsOwner owner;
        RawClient client(owner.StartServer());
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        // The header announces 17 MiB + 1; only 10 bytes of it ever come,
        // and the close frame (1009, message too big) answers them.
        client.Write(WsTest::ClientFrame(2, (17u << 20) + 1, std::string(10, 'x')));
        const RawClient::Message close = client.ReadMessage();
        EXPECT_EQ(close.opcode, 8);
        ASSERT_GE(close.payload.size(), 2u);
        EXPECT_EQ((static_cast<unsigned char>(close.payload[0]) << 8) | static_cast<unsigned char>(close.payload[1]),
                  1009);
        // The stream then drains the connection until the peer is done.
        client.ShutdownWrite();
        ASSERT_TRUE(owner.WaitFor("error AsioGenericError"));
        EXPECT_THAT(owner.errors.at(0).m_msg, testing::HasSubstr(L"async_read failed"));
        EXPECT_THAT(owner.errors.at(0).m_msg, testing::HasSubstr(L"exceeded the locally configured limit"));
        EXPECT_EQ(client.Read(1), "");
        EXPECT_EQ(owner.State(owner.Accepted(0)), WebSocket::sDisconnected);
    }

    TEST(WebSocketBadInput, GarbageOrAStalledHandshakeFailsThatConnectionOnly)
    {
        const ShortTimeout shortHandshake(&ZevWebSock::details::WsTimeouts::m_handshake, std::chrono::milliseconds(300));
        WsOwner owner;
        const int port = owner.StartServer();

        RawClient garbage(port);
        garbage.Write("\x16\x03\x01 this is no HTTP\r\n\r\n");
        ASSERT_TRUE(owner.WaitFor("error "));
        EXPECT_THAT(owner.errors.back().m_msg, testing::HasSubstr(L"async_accept failed"));

        RawClient stalled(port);
        stalled.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        ASSERT_TRUE(owner.WaitFor("error ClosedError"));     // the handshake time-out
        EXPECT_THAT(owner.errors.back().m_msg, testing::HasSubstr(L"async_accept failed"));

        RawClient good(port);
        ASSERT_TRUE(good.Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        good.Write(WsTest::ClientFrame(1, 2, "hi"));
        ASSERT_TRUE(owner.WaitFor("data text 2"));
    }

    TEST(WebSocketBadInput, FiveHundredClientsConnectAndDropAtOnce)
    {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
        setrlimit(RLIMIT_NOFILE, &limit);

        const std::int32_t before = LiveSockets();
        WsOwner owner;
        const int port = owner.StartServer();
        {
            std::list<RawClient> clients;
            for (int i = 0; i < 500; ++i)
            {
                clients.emplace_back(port);
                if (i % 3 == 1) clients.back().Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                if (i % 3 == 2) clients.back().Reset();
            }
        }
        for (int i = 0; i < 500; ++i)
        {
            ASSERT_TRUE(owner.WaitFor("error ")) << i;
        }
        RawClient good(port);
        ASSERT_TRUE(good.Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        good.Write(WsTest::ClientFrame(2, 3, "abc"));
        ASSERT_TRUE(owner.WaitFor("data bin 3"));

        EXPECT_EQ(LiveSockets(), before + 501);
        owner.On([&] { owner.accepted.clear(); });
        EXPECT_EQ(LiveSockets(), before);
    }

    // Behind a stuck write, the send queue takes messages up to its limit (in
    // messages, or in bytes with the one message that passes them), refuses
    // the next one and loses or reorders none before it.
    TEST(WebSocketSendQueue, BehindAStuckWriteTheLimitRefusesTheNextAndKeepsTheRest)
    {
        struct Case
        {
            std::string name;
            Utils::QueueBounds limit;
            std::size_t textSize;
            std::size_t kept;       // the messages the queue takes
        };
        const ZevWebSock::WebSockLimits defaults;
        const std::vector<Case> cases = {
            {"64 messages (the default)", defaults.sendQueue, 1, defaults.sendQueue.items},
            {"4 KiB", {1000, 4096}, 100, 11},   // 400 bytes each as held: the 11th passes 4 KiB
        };
        const auto sent = [] {
            const auto stats = ZevWebSock::details::DetStatsInstance().LockPtr();
            return std::make_pair(stats->m_sendBin.Count(), stats->m_sendText.Count());
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            WsOwner owner;
            owner.limits.sendQueue = c.limit;
            RawClient client(owner.StartServer());
            ASSERT_TRUE(client.Handshake());
            ASSERT_TRUE(owner.WaitFor("connected"));
            const auto before = sent();
            WebSocket& socket = owner.Accepted(0);
            const auto text = [&](std::size_t i) {
                std::string number = std::to_string(i);
                return number + std::string(c.textSize - std::min(c.textSize, number.size()), '.');
            };
            // The client does not read: 64 MiB fill every buffer on the way.
            owner.On([&] {
                socket.Send(WsTest::PatternBinary(64u << 20));
                for (std::size_t i = 0; i <= c.kept; ++i)
                {
                    socket.Send(ZevWebSock::WsData(Utils::Utf8ToWstring(text(i))));
                }
            });
            ASSERT_TRUE(owner.WaitFor("error SendQueueLimitReachedError"));
            EXPECT_EQ(owner.errors.at(0).m_msg, L"Queue limit is reached");
            EXPECT_EQ(owner.State(socket), WebSocket::sDisconnected);

            const RawClient::Message big = client.ReadMessage();
            EXPECT_EQ(big.opcode, 2);
            EXPECT_TRUE(big.payload == WsTest::Pattern(64u << 20));
            for (std::size_t i = 0; i < c.kept; ++i)
            {
                const RawClient::Message msg = client.ReadMessage();
                EXPECT_EQ(msg.opcode, 1);
                EXPECT_EQ(msg.payload, text(i));
            }
            // Every queued message was written, the refused one was not.
            const auto kept = static_cast<decltype(before.second)>(c.kept);
            EXPECT_EQ(sent(), std::make_pair(before.first + 1, before.second + kept));
        }
    }

    // A peer that reads nothing while a message larger than every buffer on
    // the way is being written: destroying the connection waits for the
    // close's time limit, no longer, and then ends it.
    TEST(WebSocketSendQueue, PeerThatReadsNothingHoldsADestroyedConnectionForTheCloseLimitOnly)
    {
        const std::chrono::milliseconds limit(300);
        const ShortTimeout shortClose(&ZevWebSock::details::WsTimeouts::m_close, limit);
        const std::int32_t before = LiveSockets();
        WsOwner owner;
        RawClient client(owner.StartServer());
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        owner.Send(owner.Accepted(0), WsTest::PatternBinary(64u << 20));
        const auto start = std::chrono::steady_clock::now();
        owner.On([&] { owner.accepted.clear(); });
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + std::chrono::seconds(10)) << "the limit bounds the wait";
        EXPECT_EQ(LiveSockets(), before);
    }

    TEST(WebSocketClient, NothingListeningGivesOneConnectError)
    {
        int port = 0;
        {
            boost::asio::io_context io;
            boost::asio::ip::tcp::acceptor gone(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
            port = gone.local_endpoint().port();
        }
        WsOwner owner;
        WebSocket& client = owner.Connect(WsTest::LoopbackOptions(port));
        ASSERT_TRUE(owner.WaitFor("error AsioGenericError"));
        EXPECT_THAT(owner.errors.at(0).m_msg, testing::HasSubstr(L"async_connect failed"));
        bool noAddresses = false;
        owner.On([&] { noAddresses = !client.GetAddrInfo(); });
        EXPECT_TRUE(noAddresses);
        EXPECT_EQ(owner.State(client), WebSocket::sDisconnected);
        owner.On([] {});
        EXPECT_EQ(owner.journal.Size(), 1u);
    }

    TEST(WebSocketClient, SendBeforeTheHandshakeIsRefusedAndAStalledServerTimesOut)
    {
        const ShortTimeout shortHandshake(&ZevWebSock::details::WsTimeouts::m_handshake, std::chrono::milliseconds(300));
        boost::asio::io_context io;
        // The kernel completes the TCP connect; nobody ever answers.
        boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        WsOwner owner;
        WebSocket& client = owner.Connect(WsTest::LoopbackOptions(silent.local_endpoint().port()));
        owner.Send(client, WsTest::PatternText(3));
        ASSERT_TRUE(owner.WaitFor("error CannotSendInTheStateError"));
        EXPECT_EQ(owner.State(client), WebSocket::sInitial);
        ASSERT_TRUE(owner.WaitFor("error ClosedError"));
        EXPECT_THAT(owner.errors.back().m_msg, testing::HasSubstr(L"async_handshake failed"));
        EXPECT_EQ(owner.State(client), WebSocket::sDisconnected);
    }
}
