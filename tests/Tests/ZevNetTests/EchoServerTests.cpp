// The loop's private echo server: the lowest port from 1025 up that it can
// listen on (two alive at once differ), the bytes of its one connection sent
// back, and the failures a second connection or the connection's end raise.
// No free port at all is fatal.

#include "LoopBench.h"
#include "NetOwner.h"

#include "Support/DeathTest.h"
#include "Support/NoDescriptorsLeft.h"
#include "Tests/ZevNetTests/EchoServer.h"
#include "ZevNet/NetThread.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    using boost::asio::ip::tcp;

    // Servers live in a vector owned by the fixture, but each is made and destroyed on the bench's
    // thread through On(); the test body uses only their listen addresses and talks to them with
    // blocking sockets on its own io_context.
    class EchoServerTest : public testing::Test
    {
    protected:
        void TearDown() override
        {
            // The servers go first, on the thread that made them, so none is left when the network
            // thread is shut down.
            bench.On([this] { servers.clear(); });
            ZevNet::NetThread::ManualShutdown(true);
        }

        ZevNetTests::EchoServer& MakeServer()
        {
            // The vector holds pointers, so a reference returned earlier stays valid when a later
            // server makes the vector grow.
            bench.On([this] { servers.push_back(std::make_unique<ZevNetTests::EchoServer>(bench.Thread())); });
            return *servers.back();
        }

        tcp::endpoint Endpoint(const ZevNetTests::EchoServer& server)
        {
            return {boost::asio::ip::make_address(server.m_listenAddr.Host()),
                    static_cast<unsigned short>(server.m_listenAddr.Port())};
        }

        NetLoopTest::LoopBench bench;
        std::vector<std::unique_ptr<ZevNetTests::EchoServer>> servers;
        boost::asio::io_context context;
    };

    TEST_F(EchoServerTest, ServersAliveAtOnceTakeDifferentPortsFrom1025Up)
    {
        const ZevNet::HostAddr first = MakeServer().m_listenAddr;
        // The first server is still held by the fixture, so its port is taken: had it got 1030,
        // the search up from 1025 must pass that and end at 1031 or above.
        const ZevNet::HostAddr second = MakeServer().m_listenAddr;
        EXPECT_EQ(first.Host(), "127.0.0.1");
        EXPECT_EQ(first.Service(), "");
        EXPECT_GE(first.Port(), 1025);
        EXPECT_GT(second.Port(), first.Port());
        EXPECT_LE(second.Port(), 65534);
    }

    TEST_F(EchoServerTest, EchoesItsOneConnectionAndFailsOnASecondOrItsEnd)
    {
        ZevNetTests::EchoServer& server = MakeServer();
        tcp::socket client(context);
        client.connect(Endpoint(server));
        const std::string sent(10000, 'e');
        boost::asio::write(client, boost::asio::buffer(sent));
        std::string echoed(sent.size(), '\0');
        // The read returns only when all 10000 bytes are back, so it does not matter in what
        // pieces the server echoes them.
        boost::asio::read(client, boost::asio::buffer(echoed));
        EXPECT_EQ(echoed, sent);

        tcp::socket second(context);
        second.connect(Endpoint(server));
        // The check that fails on the bench's thread reaches the journal as its own text, so this
        // wait also tells which check it was.
        ASSERT_TRUE(bench.WaitFor("fail !m_socket"));

        // The first connection is still served.
        boost::asio::write(client, boost::asio::buffer("again", 5));
        std::string again(5, '\0');
        boost::asio::read(client, boost::asio::buffer(again));
        EXPECT_EQ(again, "again");

        client.close();
        ASSERT_TRUE(bench.WaitFor("fail \"Echo server socket error\" && 0"));
    }

    TEST(EchoServerNoPort, NoPortToListenOnIsFatal)
    {
        if (TestSupport::c_sanitizerNeedsDescriptors)
        {
            GTEST_SKIP() << "the sanitizer needs a descriptor of its own";
        }
        TestSupport::ExpectDeath(
            [] {
                NetLoopTest::LoopBench bench;
                // The network thread runs before the descriptors are gone.
                ZevNet::RunBlocked().Run([] {});
                // The guard lives to the end of the lambda, so the server's constructor runs
                // without a descriptor to listen with, whatever the port, and its address stays
                // empty.
                const TestSupport::NoDescriptorsLeft none;
                bench.On([&] { ZevNetTests::EchoServer server(bench.Thread()); });
            },
            SIGTERM, testing::HasSubstr("!m_listenAddr.IsEmpty()"));
    }
}
