// The WebSocket server: it listens on a port the system chooses and reports
// it, refuses what it cannot listen on with one error event and no retry,
// reports nothing before its constructor returns nor after its destruction,
// and hands out accepted connections that only it can give.

#include "RawClient.h"
#include "WsOwner.h"

#include "Utils/ThreadSyncEvent.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace
{
    using WsTest::WsOwner;
    using ZevNet::HostAddr;
    using ZevWebSock::WebSockSrvOptions;

    // Creates servers on the owner's thread and checks which events reach the owner, and when.
    // On() runs a task on that thread and returns when it is done; events are recorded on the same
    // thread, so none can be recorded while a task holds it. An empty On() therefore serves as a
    // barrier: events queued before it have been recorded when it returns. The journal gives the
    // order and number of events, and the owner's vectors their details.
    TEST(WebSocketSrv, ListensOnLoopbackWithTheSystemsPortAndReportsAfterTheConstructor)
    {
        WsOwner owner;
        // Starts at a value that cannot pass the check for 0, so the check proves the size was
        // really read.
        std::size_t entriesInConstructor = 99;
        owner.On([&] {
            owner.server = std::make_unique<ZevWebSock::WebSocketSrv>(
                owner, WebSockSrvOptions(HostAddr(HostAddr::LocalHostV4, 0), "name", nullptr));
            entriesInConstructor = owner.journal.Size();
        });
        EXPECT_EQ(entriesInConstructor, 0u);
        ASSERT_TRUE(owner.WaitFor("listen "));
        EXPECT_EQ(owner.listened.at(0).Host(), "127.0.0.1");
        EXPECT_GT(owner.listened.at(0).Port(), 0);
        EXPECT_THAT(owner.journal.Entries(), testing::ElementsAre(testing::StartsWith("listen ")));
    }

    // The raw client is given only a port and no TLS settings, and its handshake still has to
    // succeed.
    TEST(WebSocketSrv, SslConfigurationStillListensPlain)
    {
        WsOwner owner;
        owner.On([&] {
            owner.server = std::make_unique<ZevWebSock::WebSocketSrv>(
                owner, WebSockSrvOptions(HostAddr(HostAddr::LocalHostV4, 0), "tls",
                                         ZevWebSock::GetDefaultSockSrvSslConfig()));
        });
        ASSERT_TRUE(owner.WaitFor("listen "));
        WsTest::RawClient client(owner.listened.at(0).Port());
        EXPECT_TRUE(client.Handshake());
        EXPECT_TRUE(owner.WaitFor("connected"));
    }

    TEST(WebSocketSrv, WhatCannotBeListenedOnGivesOneErrorEvent)
    {
        boost::asio::io_context io;
        // Bound to a port the system picks and kept open to the end of the test, so the port stays
        // taken while the server tries it.
        boost::asio::ip::tcp::acceptor busy(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        const int busyPort = busy.local_endpoint().port();

        // `type` is the error's name in the journal entry; `parts` are pieces its message must
        // contain.
        struct Case
        {
            const char* name;
            HostAddr addr;
            const char* type;
            std::vector<std::wstring> parts;
        };
        // On Linux 98 is "address in use" and 22 "invalid argument". The second shows that a host
        // name is not resolved here, not even localhost; the third that an impossible port is
        // named in the message.
        const std::vector<Case> cases = {
            {"busy port", HostAddr("127.0.0.1", busyPort), "AddressInUseError", {L"98 | ", L"bind"}},
            {"host name", HostAddr("localhost", 0), "AsioGenericError", {L"22 | "}},
            {"port beyond 65535", HostAddr("ws://127.0.0.1", 70000), "CannotCreateServer", {L"70000"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            WsOwner owner;
            owner.On([&] {
                owner.server = std::make_unique<ZevWebSock::WebSocketSrv>(owner, WebSockSrvOptions(c.addr, "", nullptr));
            });
            ASSERT_TRUE(owner.WaitFor(std::string("server error ") + c.type));
            for (const std::wstring& part : c.parts)
            {
                EXPECT_THAT(owner.errors.at(0).m_msg, testing::HasSubstr(part));
            }
            // Lets events already queued reach the journal first; otherwise a second error could
            // be missed by the count.
            owner.On([] {});
            EXPECT_EQ(owner.journal.Size(), 1u);
        }
    }

    TEST(WebSocketSrv, DestroyedRightAfterItsConstructorReportsNothing)
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor busy(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        // Port 0 would lead to a "listen" event and the busy port to an error event, so both kinds
        // of report have to be dropped.
        for (const int port : {0, static_cast<int>(busy.local_endpoint().port())})
        {
            WsOwner owner;
            owner.On([&] {
                // Lives only until the task ends, so it is destroyed before the owner's thread can
                // take up any event from it.
                ZevWebSock::WebSocketSrv srv(owner, WebSockSrvOptions(HostAddr("127.0.0.1", port), "", nullptr));
            });
            owner.On([] {});
            EXPECT_EQ(owner.journal.Size(), 0u);
        }
    }

    TEST(WebSocketSrv, ConnectionsAcceptedWhileTheOwnerIsBusyComeInAcceptOrder)
    {
        WsOwner owner;
        const int port = owner.StartServer();
        std::optional<WsTest::RawClient> first, second;
        std::size_t seen = 0;
        // The owner's thread is held while both clients connect.
        owner.On([&] {
            // Connecting inside the task while the clients outlive it is why they are optionals
            // filled here.
            first.emplace(port);
            second.emplace(port);
            seen = owner.journal.Size();
        });
        // The one entry is the "listen" event: both clients connected, yet nothing of them reached
        // the busy owner.
        EXPECT_EQ(seen, 1u);
        ASSERT_TRUE(owner.WaitFor("new connection"));
        ASSERT_TRUE(owner.WaitFor("new connection"));
        // The handshakes are made in reverse order, so a list ordered by finished handshakes would
        // come out second, first and fail the check below.
        ASSERT_TRUE(second->Handshake());
        ASSERT_TRUE(first->Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        ASSERT_TRUE(owner.WaitFor("connected"));
        std::vector<int> remotePorts;
        owner.On([&] {
            // A client's local port is the remote port seen by the server, which ties each
            // accepted socket to its client.
            for (const auto& socket : owner.accepted) remotePorts.push_back(socket->GetAddrInfo()->m_remote.Port());
        });
        EXPECT_THAT(remotePorts, testing::ElementsAre(first->LocalPort(), second->LocalPort()));
    }

    TEST(WebSocketSrv, HandleOfADestroyedServerGivesNoSocket)
    {
        WsOwner owner;
        // The owner then keeps the handle of a new connection instead of making a socket from it
        // at once.
        owner.adopt = false;
        const int port = owner.StartServer();
        WsTest::RawClient client(port);
        ASSERT_TRUE(owner.WaitFor("new connection"));
        owner.On([&] {
            // The server must go first: the handle is then used with nothing behind it. The
            // constructor still yields a socket object, which reports the failure as an event and
            // stays disconnected.
            owner.server.reset();
            owner.accepted.push_back(std::make_unique<ZevWebSock::WebSocket>(owner, owner.keptHandles.at(0)));
        });
        ASSERT_TRUE(owner.WaitFor("error CannotCreateServerSocketError"));
        EXPECT_EQ(owner.errors.at(0).m_msg, L"Server socket cannot be created because of empty handler");
        EXPECT_EQ(owner.State(owner.Accepted(0)), ZevWebSock::WebSocket::sDisconnected);
        // The server closed the connection it still held.
        EXPECT_EQ(client.Read(1), "");
    }
}
