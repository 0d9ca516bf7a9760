// Flow control of a WebSocket connection against Node's ws: a connection
// whose owner pauses it reads no further than its receive window, however
// much the peer sends, and hands over everything in order once resumed; the
// room to send runs out at its bound and comes back once the peer has taken
// what was written.

#include "NodePeer.h"
#include "ShortTimeout.h"
#include "WsOwner.h"

#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "ZevWebSock/details/DetailStats.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

namespace
{
    using WsTest::NodePeer;
    using WsTest::WsOwner;
    using ZevWebSock::WebSocket;
    // The bounds of a connection made without figures of its own.
    const ZevWebSock::WebSockLimits c_limits;

    std::int64_t TextsRead()
    {
        return ZevWebSock::details::DetStatsInstance().LockPtr()->m_recvText.Count();
    }

    struct FlowPair
    {
        WsOwner owner;
        std::unique_ptr<NodePeer> peer;
        WebSocket* ours = nullptr;
    };

    void Connect(FlowPair& p)
    {
        const int port = p.owner.StartServer();
        ASSERT_GT(port, 0);
        p.peer = std::make_unique<NodePeer>(std::vector<std::string>{"client", "ws://127.0.0.1:" + std::to_string(port)});
        p.peer->WaitEvent("open");
        ASSERT_TRUE(p.owner.WaitFor("connected"));
        p.ours = &p.owner.Accepted(0);
    }
}

// The peer sends a burst while the owner has paused the connection: the
// connection reads up to its window (in messages, or in bytes with the one
// message that passes them) and then stops, so the peer waits; the owner
// gets nothing until it resumes, then every message once, in order. What
// the peer sends beyond the window stays well within what TCP holds on the
// way (some 4 MiB on loopback), so that the peer can hand all of it to its
// socket.
TEST(WebSocketFlow, PausedConnectionReadsOnlyItsWindowThenDeliversAllInOrder)
{
    struct Case
    {
        std::string name;
        Utils::QueueBounds window;
        std::size_t count;
        std::size_t size;       // 0: the text is the message's number
        std::int64_t read;      // what is read while paused
    };
    const std::vector<Case> cases = {
        {"2000 short texts", c_limits.recvWindow, 2000, 0, std::int64_t(c_limits.recvWindow.items)},
        // 4 bytes a character: one passes the window.
        {"five texts of 256 KiB, a window of 1 MiB", {c_limits.recvWindow.items, 1u << 20}, 5, 256u << 10, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlowPair p;
        p.owner.limits.recvWindow = c.window;
        Connect(p);
        ASSERT_NE(p.ours, nullptr);
        p.owner.On([&] { p.ours->PauseRecv(true); });
        const std::int64_t before = TextsRead();
        for (std::size_t i = 0; i < c.count; ++i)
        {
            boost::json::object cmd{{"cmd", "send"}, {"binary", false}};
            if (c.size == 0)
                cmd["text"] = std::to_string(i);
            else
                cmd["size"] = c.size;
            p.peer->Command(cmd);
        }
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return TextsRead() - before >= c.read; }));
        // The peer has handed everything to its socket: what is still unread
        // waits in TCP, not here.
        for (std::size_t i = 0; i < c.count; ++i) p.peer->WaitEvent("done");
        EXPECT_EQ(TextsRead() - before, c.read);
        std::size_t delivered = 1;
        p.owner.On([&] { delivered = p.owner.received.size(); });
        EXPECT_EQ(delivered, 0u);

        const std::size_t entries = p.owner.journal.Size();
        p.owner.On([&] { p.ours->PauseRecv(false); });
        ASSERT_TRUE(p.owner.journal.WaitForSize(entries + c.count));
        p.owner.On([&] {
            ASSERT_EQ(p.owner.received.size(), c.count);
            for (std::size_t i = 0; i < c.count; ++i)
            {
                const std::string text = WsTest::Bytes(p.owner.received[i]);
                if (c.size == 0)
                    ASSERT_EQ(text, std::to_string(i));
                else
                    ASSERT_EQ(text, WsTest::Pattern(c.size));
            }
            EXPECT_EQ(p.owner.errors.size(), 0u);
        });
        EXPECT_EQ(TextsRead() - before, std::int64_t(c.count));
    }
}

// A connection paused for longer than the server's idle time-out stays open:
// the peer is not idle, this side's owner is slow. Once resumed, everything
// the peer sent arrives, in order.
TEST(WebSocketFlow, APauseLongerThanTheIdleTimeOutKeepsTheConnection)
{
    constexpr std::chrono::milliseconds c_idle{300};
    const WsTest::ShortTimeout shortIdle(&ZevWebSock::details::WsTimeouts::m_serverIdle, c_idle);
    const std::size_t count = c_limits.recvWindow.items * 2;
    FlowPair p;
    Connect(p);
    ASSERT_NE(p.ours, nullptr);
    p.owner.On([&] { p.ours->PauseRecv(true); });
    const std::int64_t before = TextsRead();
    for (std::size_t i = 0; i < count; ++i)
        p.peer->Command(boost::json::object{{"cmd", "send"}, {"binary", false}, {"text", std::to_string(i)}});
    for (std::size_t i = 0; i < count; ++i) p.peer->WaitEvent("done");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return TextsRead() - before >= std::int64_t(c_limits.recvWindow.items); }));

    // Five idle time-outs long, nothing happens: no error, no close.
    const std::size_t entries = p.owner.journal.Size();
    EXPECT_FALSE(p.owner.journal.WaitForSize(entries + 1, c_idle * 5)) << p.owner.journal.At(entries);

    p.owner.On([&] { p.ours->PauseRecv(false); });
    ASSERT_TRUE(p.owner.journal.WaitForSize(entries + count));
    p.owner.On([&] {
        ASSERT_EQ(p.owner.received.size(), count);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(WsTest::Bytes(p.owner.received[i]), std::to_string(i));
        EXPECT_EQ(p.owner.errors.size(), 0u);
    });
}

// Sending: the room runs out with the 64th unwritten message, or with the
// message that reaches 8 MiB; WsOnSendRoom follows once they are written,
// and nothing was refused.
TEST(WebSocketFlow, SendRoomRunsOutAtItsBoundAndComesBackOnceWritten)
{
    struct Case
    {
        std::string name;
        std::vector<ZevWebSock::WsData> messages;
    };
    const std::vector<Case> cases = {
        {"64 messages", std::vector<ZevWebSock::WsData>(c_limits.sendRoom.items, WsTest::PatternText(10))},
        {"8 MiB", {WsTest::PatternBinary(c_limits.sendRoom.bytes)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlowPair p;
        Connect(p);
        ASSERT_NE(p.ours, nullptr);
        bool roomBeforeLast = false;
        bool roomAfterLast = true;
        p.owner.On([&] {
            for (std::size_t i = 0; i < c.messages.size(); ++i)
            {
                if (i + 1 == c.messages.size()) roomBeforeLast = p.ours->HasSendRoom();
                p.ours->Send(c.messages[i]);
            }
            roomAfterLast = p.ours->HasSendRoom();
        });
        EXPECT_TRUE(roomBeforeLast);
        EXPECT_FALSE(roomAfterLast);
        for (std::size_t i = 0; i < c.messages.size(); ++i) p.peer->WaitEvent("message");
        ASSERT_TRUE(p.owner.WaitFor("send room"));
        bool room = false;
        std::size_t errors = 1;
        p.owner.On([&] {
            room = p.ours->HasSendRoom();
            errors = p.owner.errors.size();
        });
        EXPECT_TRUE(room);
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(p.owner.State(*p.ours), WebSocket::sConnected);
    }
}
