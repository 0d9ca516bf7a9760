// What a connection does when its peer ends the stream: every message it was
// given is still written, then the peer reads the end of the stream, whether
// the owner keeps the connection or destroys it at the error.

#include "RawClient.h"
#include "ShortTimeout.h"
#include "WsOwner.h"

#include "Utils/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
    using WsTest::RawClient;
    using WsTest::WsOwner;
    using ZevWebSock::WebSocket;

    // Larger than every buffer on the way: its write is in flight, and the
    // messages behind it are queued, when the peer ends its side.
    constexpr std::size_t c_big = 64u << 20;
    constexpr std::size_t c_queued = 10;

    std::string QueuedText(std::size_t i)
    {
        return "queued " + std::to_string(i);
    }

    // The peer half-closes while the big message is being written and ten
    // more wait behind it; then it reads everything, and the end.
    void ReadAllThenTheEnd(RawClient& client)
    {
        const RawClient::Message big = client.ReadMessage();
        EXPECT_EQ(big.opcode, 2);
        EXPECT_TRUE(big.payload == WsTest::Pattern(c_big)) << "the big message, whole (" << big.payload.size() << ")";
        for (std::size_t i = 0; i < c_queued; ++i)
        {
            const RawClient::Message msg = client.ReadMessage();
            EXPECT_EQ(msg.opcode, 1) << i;
            EXPECT_EQ(msg.payload, QueuedText(i));
        }
        EXPECT_EQ(client.Read(1), "") << "the end of the stream";
    }
}

TEST(WebSocketPeerEnd, HalfClosedPeerReadsEveryQueuedMessageThenTheEnd)
{
    // Time enough to read 64 MiB on a loaded machine: the end is bounded,
    // but that bound is not what this test is about.
    const WsTest::ShortTimeout closeLimit(&ZevWebSock::details::WsTimeouts::m_close, std::chrono::seconds(30));
    for (const bool destroyAtTheError : {false, true})
    {
        SCOPED_TRACE(destroyAtTheError ? "the owner destroys it at the error" : "the owner keeps it");
        WsOwner owner;
        RawClient client(owner.StartServer());
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        WebSocket& socket = owner.Accepted(0);
        owner.On([&] {
            socket.Send(WsTest::PatternBinary(c_big));
            for (std::size_t i = 0; i < c_queued; ++i)
                socket.Send(ZevWebSock::WsData(Utils::Utf8ToWstring(QueuedText(i))));
        });
        client.ShutdownWrite();
        ASSERT_TRUE(owner.WaitFor("error ClosedError"));
        EXPECT_THAT(owner.errors.back().m_msg, testing::HasSubstr(L"async_read failed"));
        if (!destroyAtTheError)
        {
            ReadAllThenTheEnd(client);
            continue;
        }
        // The destruction waits for the writing, which waits for the reader.
        std::thread destroy([&] { owner.On([&] { owner.accepted.clear(); }); });
        ReadAllThenTheEnd(client);
        destroy.join();
    }
}
