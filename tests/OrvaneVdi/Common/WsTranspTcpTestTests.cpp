// The silent transport that starts a TCP echo server: it never connects nor
// calls a subscriber, starts the server after its delay (at once for 0 or
// less), and turns the values it cannot use into warnings instead of a
// failure of the client that builds it.

#include "OrvaneVdi/Common/WsTranspTcpTest.h"

#include "BridgeTestKit.h"
#include "OrvaneVdi/Extras/TcpClient.h"

#include "ZevNet/NetThread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using BridgeTest::WaitEntry;
    using OrvaneVdi::Common::WsTranspTcpTest;

    class WsTranspTcpTestTest : public testing::Test
    {
    protected:
        void TearDown() override
        {
            host.Run([&] { transp.reset(); });
            ZevNet::NetThread::ManualShutdown(true);
        }

        void Make(int delayMs, int port)
        {
            host.Run([&] { transp = std::make_unique<WsTranspTcpTest>(log.Node(), delayMs, port); });
        }

        // The port of the echo server's "Listening on" line, or -1.
        int ListeningPort()
        {
            const std::string prefix = "|Listening on Host: 127.0.0.1 Service:  Port: ";
            const int at = WaitEntry(log.lines, prefix);
            if (at < 0) return -1;
            const std::string line = log.lines.Entries()[std::size_t(at)];
            return std::stoi(line.substr(line.find(prefix) + prefix.size()));
        }

        BridgeTest::LogJournal log;
        BridgeTest::ThreadHost host{"EchoTransp"};
        std::unique_ptr<WsTranspTcpTest> transp;
    };
}

TEST_F(WsTranspTcpTestTest, StaysSilentAndServesTcpEchoes)
{
    Make(0, 0);
    const int port = ListeningPort();
    ASSERT_GT(port, 0) << BridgeTest::Dump(log.lines);
    EXPECT_GE(WaitEntry(log.lines, "T.WsTcpEchoSrv|Info|TCP echo server at 0 port"), 0) << BridgeTest::Dump(log.lines);

    int calls = 0;
    host.Run([&] {
        EXPECT_FALSE(transp->Connected());
        EXPECT_FALSE(transp->Subscribe([&](const OrvaneVdi::Common::IWsTransp::Event&) { ++calls; }));
        transp->Send(L"{\"type\":\"recv\"}");
    });
    ExtrasTest::TcpClient client(port);
    ASSERT_TRUE(client.Send("echo me"));
    EXPECT_EQ(client.Read(7), "echo me");
    host.Run([&] { EXPECT_FALSE(transp->Connected()); });
    EXPECT_EQ(calls, 0);
}

TEST_F(WsTranspTcpTestTest, ValuesItCannotUseAreWarnedAbout)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor busy(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const int busyPort = busy.local_endpoint().port();
    struct Case
    {
        int delayMs;
        int port;
        std::string line;  // the warning or error it gives
        bool serves;       // an echo server listens afterwards
    };
    const std::vector<Case> cases = {
        {0, 70000, "|Warning|TCP echo port 70000 is outside 0..65535, a port of the system's choice is used", true},
        {-5, -1, "|Warning|TCP echo port -1 is outside 0..65535, a port of the system's choice is used", true},
        {2000000000, 0, "|Warning|TCP echo delay 2000000000 ms is above 1296000000 ms, the server starts at once",
         true},
        {0, busyPort, "|Error|Cannot listen on Host: 127.0.0.1", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::size_t before = log.lines.Size();
        const std::size_t startsBefore = BridgeTest::CountEntries(log.lines, "TCP echo server at");
        Make(c.delayMs, c.port);
        EXPECT_GE(WaitEntry(log.lines, c.line, before), 0) << BridgeTest::Dump(log.lines);
        if (c.serves)
        {
            const int at = WaitEntry(log.lines, "|Listening on Host: 127.0.0.1", before);
            EXPECT_GE(at, 0) << BridgeTest::Dump(log.lines);
            // The start's own line may follow the server's: wait for it too,
            // so that the next case counts from a settled log.
            EXPECT_GE(WaitEntry(log.lines, "TCP echo server at", before), 0) << BridgeTest::Dump(log.lines);
        }
        else
        {
            // The start has run (it logged the error): no server, and the
            // transport lives on.
            host.Run([&] { EXPECT_FALSE(transp->Connected()); });
            EXPECT_EQ(BridgeTest::CountEntries(log.lines, "TCP echo server at"), startsBefore);
        }
    }
}

// A transport destroyed while its start waits takes the start with it.
TEST_F(WsTranspTcpTestTest, AStartStillWaitingGoesWithTheTransport)
{
    Make(60000, 0);
    host.Run([&] { transp.reset(); });
    host.Run([] {});
    EXPECT_EQ(BridgeTest::CountEntries(log.lines, "Listening on"), 0u);
}
