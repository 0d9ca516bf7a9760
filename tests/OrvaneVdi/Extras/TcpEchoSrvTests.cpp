// The TCP echo server: every client gets back exactly its own bytes, clients
// that leave are dropped from its list, clients beyond its limit are closed,
// and a port it cannot listen on is logged and leaves it idle instead of
// ending the process.

#include "OrvaneVdi/Extras/TcpEchoSrv.h"

#include "OrvaneVdi/Common/BridgeTestKit.h"
#include "TcpClient.h"

#include "Support/WaitUntil.h"
#include "ZevNet/NetThread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using BridgeTest::CountEntries;
    using BridgeTest::WaitEntry;
    using ExtrasTest::TcpClient;
    using OrvaneVdi::Extras::TcpEchoServer;

    class TcpEchoSrvTest : public testing::Test
    {
    protected:
        void TearDown() override
        {
            Make(-2);
            ZevNet::NetThread::ManualShutdown(true);
        }

        // A new server on `port`, replacing the current one (none for -2).
        void Make(int port)
        {
            host.Run([&] {
                server.reset();
                if (port != -2) server = std::make_unique<TcpEchoServer>(log.Node(), port);
            });
        }

        int Port()
        {
            int port = -1;
            host.Run([&] { port = server->Listening() ? server->Address().Port() : -1; });
            return port;
        }

        std::size_t Connections()
        {
            std::size_t n = 0;
            host.Run([&] { n = server->ConnectionCount(); });
            return n;
        }

        BridgeTest::LogJournal log;
        BridgeTest::ThreadHost host{"EchoSrv"};
        std::unique_ptr<TcpEchoServer> server;
    };

    std::string Bytes(std::size_t size, char seed)
    {
        std::string s(size, '\0');
        for (std::size_t i = 0; i < size; ++i) s[i] = char(seed + char(i % 97));
        return s;
    }
}

TEST_F(TcpEchoSrvTest, EachClientGetsBackItsOwnBytes)
{
    Make(0);
    const int port = Port();
    ASSERT_GT(port, 0);
    EXPECT_GE(WaitEntry(log.lines, "|Listening on Host: 127.0.0.1 Service:  Port: " + std::to_string(port)), 0)
        << BridgeTest::Dump(log.lines);

    TcpClient a(port);
    TcpClient b(port);
    ASSERT_TRUE(a.Connected() && b.Connected());
    // Larger than one receive buffer: the echo comes back in several chunks.
    const std::string bigA = Bytes(300000, 'a');
    const std::string smallB = Bytes(10, 'B');
    ASSERT_TRUE(a.Send(bigA.substr(0, 150000)));
    ASSERT_TRUE(b.Send(smallB));
    ASSERT_TRUE(a.Send(bigA.substr(150000)));
    EXPECT_EQ(b.Read(smallB.size()), smallB);
    EXPECT_EQ(a.Read(bigA.size()), bigA);
    EXPECT_EQ(Connections(), 2u);
}

// Connections that end are dropped, each with one info line, and those that
// stay are still served.
TEST_F(TcpEchoSrvTest, ClientsThatLeaveAreDroppedAndOthersStayServed)
{
    Make(0);
    const int port = Port();
    TcpClient stays(port);
    ASSERT_TRUE(stays.Send("first"));
    ASSERT_EQ(stays.Read(5), "first");
    const int cycles = 20;
    for (int i = 0; i < cycles; ++i)
    {
        TcpClient leaves(port);
        ASSERT_TRUE(leaves.Send("x" + std::to_string(i)));
        ASSERT_EQ(leaves.Read(1 + std::to_string(i).size()), "x" + std::to_string(i));
    }
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Connections() == 1; })) << Connections();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return CountEntries(log.lines, "|Info|Socket error: ") == cycles; }))
        << BridgeTest::Dump(log.lines);
    ASSERT_TRUE(stays.Send("still"));
    EXPECT_EQ(stays.Read(5), "still");
}

// Far more clients than one Listen's 50 accepts: each is served up to the
// limit, those beyond it are closed at once, and a place that frees up is
// taken by the next client.
TEST_F(TcpEchoSrvTest, ServesClientsUpToItsLimitAndClosesTheRest)
{
    Make(0);
    const int port = Port();
    const std::size_t limit = TcpEchoServer::c_maxConnections;
    std::vector<std::unique_ptr<TcpClient>> served;
    for (std::size_t i = 0; i < limit; ++i)
    {
        served.push_back(std::make_unique<TcpClient>(port));
        const std::string text = "client " + std::to_string(i);
        ASSERT_TRUE(served.back()->Send(text)) << i;
        ASSERT_EQ(served.back()->Read(text.size()), text) << i;
    }
    EXPECT_EQ(Connections(), limit);

    const int extra = 3;
    for (int i = 0; i < extra; ++i)
    {
        TcpClient beyond(port);
        ASSERT_TRUE(beyond.Connected());
        // The end of the stream, not an echo.
        EXPECT_EQ(beyond.Read(1), "") << i;
    }
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return CountEntries(log.lines, "|Info|Connection closed: " + std::to_string(limit) +
                                           " connections are served already") == extra;
    })) << BridgeTest::Dump(log.lines);
    EXPECT_EQ(Connections(), limit);

    served.front().reset();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Connections() == limit - 1; })) << Connections();
    TcpClient next(port);
    ASSERT_TRUE(next.Send("next"));
    EXPECT_EQ(next.Read(4), "next");
    ASSERT_TRUE(served.back()->Send("last"));
    EXPECT_EQ(served.back()->Read(4), "last");
}

TEST_F(TcpEchoSrvTest, APortItCannotListenOnLeavesItIdle)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor busy(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const int busyPort = busy.local_endpoint().port();
    struct Case
    {
        int port;
        std::string line;
    };
    const std::vector<Case> cases = {
        {busyPort, "|Error|Cannot listen on Host: 127.0.0.1 Service:  Port: " + std::to_string(busyPort)},
        {65536, "|Error|Cannot listen: port 65536 is outside 0..65535"},
        {-1, "|Error|Cannot listen: port -1 is outside 0..65535"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.port);
        const std::size_t before = log.lines.Size();
        Make(c.port);
        EXPECT_EQ(Port(), -1);
        EXPECT_GE(WaitEntry(log.lines, c.line, before), 0) << BridgeTest::Dump(log.lines);
    }
}
