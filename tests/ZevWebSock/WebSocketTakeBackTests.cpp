// What an owner that lets a connection go takes back from it: the messages
// read and not yet delivered, exactly those, whatever it was told of before;
// and the messages it handed over that the connection never wrote, once it
// could no longer write; after a Close, also what the connection's end left.
// Every public method runs on the owner's thread only.

#include "RawClient.h"
#include "ShortTimeout.h"
#include "WsOwner.h"

#include "Support/DeathTest.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "ZevWebSock/details/DetailStats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace
{
    using WsTest::RawClient;
    using WsTest::WsOwner;
    using ZevWebSock::WebSocket;

    std::int64_t TextsRead()
    {
        return ZevWebSock::details::DetStatsInstance().LockPtr()->m_recvText.Count();
    }

    std::vector<std::string> Texts(const std::vector<ZevWebSock::WsData>& messages)
    {
        std::vector<std::string> texts;
        for (const ZevWebSock::WsData& m : messages) texts.push_back(WsTest::Bytes(m));
        return texts;
    }

    void WriteText(RawClient& client, const std::string& text)
    {
        client.Write(WsTest::ClientFrame(1, text.size(), text));
    }

    // One connection of the owner's server, from a raw client.
    struct OneConnection
    {
        // The opening handshake, made and reported to the owner.
        bool Open() { return client.Handshake() && owner.WaitFor("connected"); }
        WebSocket& Socket() { return owner.Accepted(0); }
        // The peer resets while a write is under way: what the owner takes
        // back once that write has failed, at least `least` messages (a test
        // failure when they do not come). The read's failure may reach the
        // owner first, and nothing is handed back before the write's.
        std::vector<ZevWebSock::WsData> ResetAndTakeUnsent(std::size_t least)
        {
            client.Reset();
            std::vector<ZevWebSock::WsData> unsent;
            if (!owner.WaitFor("error ")) return unsent;
            EXPECT_TRUE(TestSupport::WaitUntil([&] {
                owner.On([&] {
                    for (ZevWebSock::WsData& message : Socket().TakeUnsent()) unsent.push_back(std::move(message));
                });
                return unsent.size() >= least;
            }));
            return unsent;
        }

        WsOwner owner;
        RawClient client{owner.StartServer()};
    };
}

// The owner takes some messages, pauses, and five more are read: it takes
// back exactly those five, in order, whether the connection has told the
// I/O side of the ones it took or not; nothing is delivered afterwards.
TEST(WebSocketTakeBack, UnreadMessagesAreThoseNotDelivered)
{
    for (const std::size_t deliveredFirst : {0u, 3u, 20u})
    {
        SCOPED_TRACE(std::to_string(deliveredFirst) + " delivered first");
        OneConnection c;
        ASSERT_TRUE(c.Open());
        WebSocket& socket = c.Socket();
        for (std::size_t i = 0; i < deliveredFirst; ++i)
        {
            WriteText(c.client, "m" + std::to_string(i));
            ASSERT_TRUE(c.owner.WaitFor("data text "));
        }
        c.owner.On([&] { socket.PauseRecv(true); });
        const std::int64_t before = TextsRead();
        std::vector<std::string> held;
        for (std::size_t i = deliveredFirst; i < deliveredFirst + 5; ++i)
        {
            held.push_back("m" + std::to_string(i));
            WriteText(c.client, held.back());
        }
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return TextsRead() - before >= 5; }));

        std::vector<ZevWebSock::WsData> unread;
        std::vector<ZevWebSock::WsData> again;
        c.owner.On([&] {
            unread = socket.TakeUnread();
            socket.PauseRecv(false);
            again = socket.TakeUnread();
        });
        EXPECT_EQ(Texts(unread), held);
        EXPECT_EQ(again.size(), 0u);
        std::size_t received = 0;
        c.owner.On([&] { received = c.owner.received.size(); });
        EXPECT_EQ(received, deliveredFirst) << "none delivered after";
    }
}

// The peer ends its side; this side writes what it had and ends its own. A
// message handed over before the owner heard of it is not written: the
// owner takes it back.
TEST(WebSocketTakeBack, MessageGivenAfterTheSendingEndedIsHandedBack)
{
    OneConnection c;
    ASSERT_TRUE(c.Open());
    WebSocket& socket = c.Socket();
    std::vector<ZevWebSock::WsData> unsent;
    c.owner.On([&] {
        socket.Send(ZevWebSock::WsData(std::wstring(L"before")));
        c.client.ShutdownWrite();
        EXPECT_EQ(c.client.ReadMessage().payload, "before");
        EXPECT_EQ(c.client.Read(1), "") << "this side ended too";
        socket.Send(ZevWebSock::WsData(std::wstring(L"after")));
        unsent = socket.TakeUnsent();
    });
    EXPECT_EQ(Texts(unsent), std::vector<std::string>{"after"});
    ASSERT_TRUE(c.owner.WaitFor("error ClosedError"));
}

// The owner takes back what was unread while a read is under way: the
// message that read brings is kept for it, never delivered, and its next
// take hands it over.
TEST(WebSocketTakeBack, MessageReadAfterATakeIsHandedOverByTheNext)
{
    OneConnection c;
    ASSERT_TRUE(c.Open());
    WebSocket& socket = c.Socket();
    std::vector<ZevWebSock::WsData> first;
    c.owner.On([&] { first = socket.TakeUnread(); });
    EXPECT_EQ(first.size(), 0u);
    const std::int64_t before = TextsRead();
    WriteText(c.client, "late");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return TextsRead() > before; }));
    std::vector<ZevWebSock::WsData> late;
    std::size_t received = 0;
    c.owner.On([&] {
        late = socket.TakeUnread();
        received = c.owner.received.size();
    });
    EXPECT_EQ(Texts(late), std::vector<std::string>{"late"});
    EXPECT_EQ(received, 0u) << "never delivered";
}

// A write fails (the peer, which reads nothing, resets the connection): it
// delivered no whole message, and the messages queued behind it were never
// written; the owner takes them back, in order, the failed one first.
TEST(WebSocketTakeBack, MessagesQueuedBehindAFailedWriteAreHandedBack)
{
    OneConnection c;
    ASSERT_TRUE(c.Open());
    WebSocket& socket = c.Socket();
    // 64 MiB fill every buffer on the way: the write stays in flight.
    const ZevWebSock::WsData large = WsTest::PatternBinary(64u << 20);
    const std::vector<std::string> queued = {"q0", "q1", "q2", "q3", "q4"};
    c.owner.On([&] {
        socket.Send(large);
        for (const std::string& text : queued) socket.Send(ZevWebSock::WsData(Utils::Utf8ToWstring(text)));
    });
    const std::vector<ZevWebSock::WsData> unsent = c.ResetAndTakeUnsent(queued.size() + 1);
    ASSERT_EQ(unsent.size(), queued.size() + 1);
    EXPECT_TRUE(unsent.front() == large) << "the failed write's message first";
    EXPECT_EQ(Texts({unsent.begin() + 1, unsent.end()}), queued);
}

// The peer reads a large text whole, then resets while the 1 MiB messages
// behind it are being written: a write fails. Each message either went whole
// before the failure or is taken back, so once the owner has taken back what
// was never written and closed, nothing counts as unwritten any more.
TEST(WebSocketTakeBack, MessagesWrittenBeforeAFailedWriteAreNoLongerUnwritten)
{
    OneConnection c;
    ASSERT_TRUE(c.Open());
    WebSocket& socket = c.Socket();
    const std::size_t mib = 1u << 20;
    const std::size_t behind = 20;
    c.owner.On([&] {
        socket.Send(WsTest::PatternText(16 * mib));
        for (std::size_t i = 0; i < behind; ++i) socket.Send(WsTest::PatternBinary(mib));
    });
    ASSERT_EQ(c.client.ReadMessage().payload.size(), 16 * mib);
    const std::vector<ZevWebSock::WsData> unsent = c.ResetAndTakeUnsent(1);
    ASSERT_FALSE(unsent.empty()) << "a write failed";
    Utils::QueueBounds unwritten{};
    c.owner.On([&] {
        socket.Close();
        unwritten = socket.Unwritten();
    });
    EXPECT_EQ(unwritten.items, 0u) << behind + 1 - unsent.size() << " written whole";
    EXPECT_EQ(unwritten.bytes, 0u);
}

// The owner closes a connection whose peer has read nothing of a large text
// and the texts behind it; the peer reads them all while the Close waits,
// then ends its side. The connection wrote them all as it ended, though no
// report of it reached the owner: once the owner has taken back what was
// never written (nothing), nothing counts as unwritten.
TEST(WebSocketTakeBack, WhatACloseWroteIsNoLongerUnwrittenAfterTheTake)
{
    const WsTest::ShortTimeout longClose(&ZevWebSock::details::WsTimeouts::m_close, std::chrono::seconds(60));
    OneConnection c;
    ASSERT_TRUE(c.Open());
    WebSocket& socket = c.Socket();
    const std::size_t texts = 4;
    c.owner.On([&] {
        socket.Send(WsTest::PatternText(16u << 20));
        for (std::size_t i = 1; i < texts; ++i) socket.Send(ZevWebSock::WsData(L"behind"));
    });
    std::atomic<bool> closing = false;
    std::vector<ZevWebSock::WsData> unsent;
    Utils::QueueBounds unwritten{};
    std::thread owner([&] {
        c.owner.On([&] {
            // No report reaches the owner from here on: its thread is busy
            // until the Close has dropped its events.
            closing = true;
            socket.Close();
            unsent = socket.TakeUnsent();
            unwritten = socket.Unwritten();
        });
    });
    const bool began = TestSupport::WaitUntil([&] { return closing.load(); });
    EXPECT_TRUE(began);
    for (std::size_t i = 0; began && i < texts; ++i)
        EXPECT_NE(c.client.ReadMessage().opcode, -1) << "message " << i;
    c.client.ShutdownWrite();
    owner.join();
    EXPECT_TRUE(unsent.empty());
    EXPECT_EQ(unwritten.items, 0u);
    EXPECT_EQ(unwritten.bytes, 0u);
}

// The owner closes a connection whose peer reads nothing: the write in
// flight fails at the close's time limit, its message is taken back after
// the Close, then the messages queued behind it, in order; the Close returns
// once the write has completed, so the first take already has them all.
TEST(WebSocketTakeBack, AfterACloseTheMessagesItCouldNotWriteAreHandedBack)
{
    const WsTest::ShortTimeout shortClose(&ZevWebSock::details::WsTimeouts::m_close, std::chrono::milliseconds(300));
    OneConnection c;
    ASSERT_TRUE(c.Open());
    WebSocket& socket = c.Socket();
    // 64 MiB fill every buffer on the way: the write stays in flight.
    const ZevWebSock::WsData large = WsTest::PatternBinary(64u << 20);
    const std::vector<std::string> queued = {"q0", "q1", "q2"};
    std::vector<ZevWebSock::WsData> unsent;
    c.owner.On([&] {
        socket.Send(large);
        for (const std::string& text : queued) socket.Send(ZevWebSock::WsData(Utils::Utf8ToWstring(text)));
        socket.Close();
        unsent = socket.TakeUnsent();
    });
    ASSERT_EQ(unsent.size(), queued.size() + 1);
    EXPECT_TRUE(unsent.front() == large) << "the message of the write in flight first";
    EXPECT_EQ(Texts({unsent.begin() + 1, unsent.end()}), queued);
}

// The owner closes a connection: it writes its last and ends its side, then
// reads until the peer ends too. What the peer sends meanwhile is delivered
// to nobody, and the owner takes it back after the Close.
TEST(WebSocketTakeBack, AfterACloseWhatThePeerSentWhileItEndedIsHandedBack)
{
    OneConnection c;
    ASSERT_TRUE(c.Open());
    WebSocket& socket = c.Socket();
    // The peer answers the end of this side's stream with a text and its own end.
    std::thread peer([&] {
        EXPECT_EQ(c.client.ReadMessage().payload, "last");
        EXPECT_EQ(c.client.Read(1), "") << "this side ended";
        WriteText(c.client, "while ending");
        c.client.ShutdownWrite();
    });
    std::vector<ZevWebSock::WsData> unread;
    c.owner.On([&] {
        socket.Send(ZevWebSock::WsData(std::wstring(L"last")));
        socket.Close();
        unread = socket.TakeUnread();
    });
    peer.join();
    EXPECT_EQ(Texts(unread), std::vector<std::string>{"while ending"});
    std::size_t delivered = 0;
    c.owner.On([&] { delivered = c.owner.received.size() + c.owner.errors.size(); });
    EXPECT_EQ(delivered, 0u) << "no data, no error delivered";
}

// The peer sends far more than the receive window while the owner pauses,
// then resets the connection. Whether a write of this side meets the reset
// first or not, the owner gets every message back, in order, as it lets the
// connection go: those held, by its take; those read beyond the window, a
// window's worth at a time, while its Close waits; the last ones by its take
// after. A write that met the reset is taken back.
TEST(WebSocketTakeBack, WhatThePeerSentBeforeItResetIsHandedBackAsTheConnectionCloses)
{
    for (const bool heardAtAWrite : {false, true})
    {
        SCOPED_TRACE(heardAtAWrite ? "the reset heard at a write" : "the reset found as it closes");
        WsOwner owner;
        owner.limits.recvWindow = {8, 1u << 20};
        RawClient client(owner.StartServer());
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        WebSocket& socket = owner.Accepted(0);
        owner.On([&] { socket.PauseRecv(true); });
        const std::int64_t before = TextsRead();
        std::vector<std::string> sent;
        std::string frames;
        for (int i = 0; i < 100; ++i)
        {
            sent.push_back("m" + std::to_string(i));
            frames += WsTest::ClientFrame(1, sent.back().size(), sent.back());
        }
        client.Write(frames);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return client.Unacked() == 0; }));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return TextsRead() - before >= 8; })) << "the window read";
        client.Reset();
        if (heardAtAWrite)
        {
            owner.On([&] { socket.Send(ZevWebSock::WsData(std::wstring(L"to the reset"))); });
            ASSERT_TRUE(owner.WaitFor("error "));
        }

        std::vector<std::string> got;
        std::vector<std::size_t> batches;
        std::vector<ZevWebSock::WsData> unsent;
        owner.On([&] {
            got = Texts(socket.TakeUnread());
            socket.Close([&](std::vector<ZevWebSock::WsData> beyond) {
                batches.push_back(beyond.size());
                for (const std::string& text : Texts(beyond)) got.push_back(text);
            });
            for (const std::string& text : Texts(socket.TakeUnread())) got.push_back(text);
            unsent = socket.TakeUnsent();
        });
        EXPECT_EQ(got, sent);
        EXPECT_FALSE(batches.empty());
        for (const std::size_t batch : batches) EXPECT_LE(batch, 8u) << "a window's worth at a time";
        EXPECT_EQ(Texts(unsent), heardAtAWrite ? std::vector<std::string>{"to the reset"} : std::vector<std::string>{});
    }
}

TEST(WebSocketTakeBackDeathTest, EveryPublicMethodOffTheOwnersThreadIsFatal)
{
    const auto offThread = [](const std::string& name, std::function<void(WebSocket&)> call) {
        return TestSupport::DeathCase{name,
                                      [call] {
                                          WsOwner owner;
                                          // Nothing listens on port 1: the client fails, and stays.
                                          call(owner.Connect(WsTest::LoopbackOptions(1)));
                                      },
                                      SIGTERM, TestSupport::ContainsInOrder({">>>\nCurrent()\n<<<"})};
    };
    TestSupport::ExpectDeaths({
        offThread("Send", [](WebSocket& s) { s.Send(ZevWebSock::WsData(std::wstring(L"x"))); }),
        offThread("Close", [](WebSocket& s) { s.Close(); }),
        offThread("HasSendRoom", [](WebSocket& s) { s.HasSendRoom(); }),
        offThread("PauseRecv", [](WebSocket& s) { s.PauseRecv(true); }),
        offThread("TakeUnread", [](WebSocket& s) { s.TakeUnread(); }),
        offThread("TakeUnsent", [](WebSocket& s) { s.TakeUnsent(); }),
        offThread("GetState", [](WebSocket& s) { s.GetState(); }),
        offThread("GetAddrInfo", [](WebSocket& s) { s.GetAddrInfo(); }),
    });
}
