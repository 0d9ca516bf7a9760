// The UDP loop over the loop-back interface: ready after construction, the
// UDP test's block sequence delivered datagram for datagram, and a datagram
// from any other socket failing the sender check.

#include "LoopBench.h"
#include "OwnSockets.h"
#include "Streams.h"

#include "Tests/ZevNetTests/UdpDataLoop.h"
#include "ZevNet/NetThread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    // Runs the UDP loop on the bench's network thread and checks what it reports through the
    // bench's journal and received blocks. Both tests start with MakeLoop, which returns after
    // "ready" is seen, and only then send. One compares the delivered blocks with those sent, the
    // other finds the loop's ports and sends to them from outside. TearDown destroys the loop
    // through bench.On before the network thread is shut down.
    class UdpDataLoopTest : public testing::Test
    {
    protected:
        void TearDown() override
        {
            bench.On([this] { loop.reset(); });
            ZevNet::NetThread::ManualShutdown(true);
        }

        void MakeLoop()
        {
            bench.On([this] {
                loop = std::make_unique<ZevNetTests::UdpDataLoop>(bench.Thread(), bench);
                EXPECT_TRUE(bench.journal.Entries().empty()) << "ready inside the constructor";
            });
            // A failed ASSERT in a helper ends only the helper, not the test that called it.
            ASSERT_TRUE(bench.WaitFor("ready"));
        }

        // Declared before the loop that is built from it, so it is destroyed after the loop.
        NetLoopTest::LoopBench bench;
        std::unique_ptr<ZevNetTests::UdpDataLoop> loop;
    };

    TEST_F(UdpDataLoopTest, DeliversTheUdpTestsBlocksDatagramForDatagram)
    {
        MakeLoop();
        const std::vector<Utils::ByteArray> sent = NetLoopTest::SentBlocks(NetLoopTest::UdpParams{});
        ASSERT_EQ(sent.size(), 22u);
        bench.On([&] {
            for (const Utils::ByteArray& block : sent) loop->TransferData(block);
        });
        ASSERT_TRUE(bench.WaitForBytes(51200));

        std::vector<Utils::ByteArray> received;
        bench.On([&] { received = bench.received; });
        // Sizes are compared as well as contents, because the joined bytes alone would not show
        // datagrams merged or split: blocks of 3 and 4 bytes join to the same 7 bytes as one block
        // of 7.
        EXPECT_EQ(NetLoopTest::Sizes(received), NetLoopTest::Sizes(sent));
        EXPECT_EQ(NetLoopTest::Joined(received), NetLoopTest::Joined(sent));
        EXPECT_THAT(bench.journal.Entries(), testing::Not(testing::Contains(testing::StartsWith("fail"))));
    }

    TEST_F(UdpDataLoopTest, DatagramFromAForeignSocketFailsTheSenderCheck)
    {
        // Taken before the loop exists, so that ports this process already had open are not
        // mistaken for the loop's. With {5000} before and {5000, 6001, 6002} after, 6001 and 6002
        // remain.
        const std::set<int> before = NetLoopTest::OwnUdpPorts();
        MakeLoop();
        std::set<int> loopPorts;
        for (int port : NetLoopTest::OwnUdpPorts())
        {
            if (before.count(port) == 0) loopPorts.insert(port);
        }
        ASSERT_EQ(loopPorts.size(), 2u) << "the loop's sender and receiver";

        // To both of the loop's sockets: whichever gets it, the sender is
        // wrong, and the failure leaves the loop as it was.
        boost::asio::io_context context;
        // Port 0 lets the system pick a free port, so this socket's address differs from that of
        // the loop's sender.
        boost::asio::ip::udp::socket foreign(context, boost::asio::ip::udp::endpoint(
                                                          boost::asio::ip::make_address("127.0.0.1"), 0));
        for (int port : loopPorts)
        {
            // The explicit length of 3 leaves out the literal's terminating zero.
            foreign.send_to(boost::asio::buffer("abc", 3),
                            boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                           static_cast<unsigned short>(port)));
            ASSERT_TRUE(bench.WaitFor("fail data->m_peer == m_sender.LocalHostInf()"));
        }

        // A proper block must still get through after both refusals; "data 10" carries its size.
        const Utils::ByteArray block(std::size_t{10}, Platform::byte{7});
        bench.On([&] { loop->TransferData(block); });
        ASSERT_TRUE(bench.WaitFor("data 10"));
    }
}
