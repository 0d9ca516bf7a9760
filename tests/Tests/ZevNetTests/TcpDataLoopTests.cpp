// The TCP loop over the loop-back interface: ready once connected to its
// echo server, the TCP test's stream coming back whole in the socket's own
// chunks (which the TCP validator accepts exactly at the last byte), and
// sending before the connection is fatal.

#include "LoopBench.h"
#include "Streams.h"

#include "Support/DeathTest.h"
#include "Tests/ZevNetTests/RandomDataValidator.h"
#include "Tests/ZevNetTests/TcpDataLoop.h"
#include "ZevNet/NetThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace
{
    // Runs the TCP loop on the bench's network thread and checks it from the test's thread. The
    // loop is built, used and destroyed inside functions passed to bench.On, and what it reports
    // comes back through the bench's journal and received blocks. The tests read results straight
    // after On returns, so they rely on it having finished the function by then. Sending must wait
    // for the "ready" entry.
    class TcpDataLoopTest : public testing::Test
    {
    protected:
        void TearDown() override
        {
            // The loop goes first, through the same bench.On that built it, while the network
            // thread still runs. Resetting an empty pointer does nothing, so this also serves a
            // test that failed before it made a loop.
            bench.On([this] { loop.reset(); });
            ZevNet::NetThread::ManualShutdown(true);
        }

        NetLoopTest::LoopBench bench;
        std::unique_ptr<ZevNetTests::TcpDataLoop> loop;
    };

    TEST_F(TcpDataLoopTest, StreamComesBackWholeAndTheValidatorCompletesOnItsLastByte)
    {
        bench.On([this] {
            loop = std::make_unique<ZevNetTests::TcpDataLoop>(bench.Thread(), bench);
            // Checked in the same function as the construction, so no other work of the thread can
            // slip an entry in between.
            EXPECT_TRUE(bench.journal.Entries().empty()) << "ready inside the constructor";
        });
        ASSERT_TRUE(bench.WaitFor("ready"));

        const NetLoopTest::TcpParams params;
        const std::vector<Utils::ByteArray> sent = NetLoopTest::SentBlocks(params);
        ASSERT_EQ(sent.size(), 16u);
        bench.On([&] {
            for (const Utils::ByteArray& block : sent) loop->TransferData(block);
        });
        ASSERT_TRUE(bench.WaitForBytes(5120000));

        std::vector<Utils::ByteArray> received;
        bench.On([&] { received = bench.received; });
        EXPECT_EQ(NetLoopTest::Joined(received), NetLoopTest::Joined(sent));
        EXPECT_GT(received.size(), sent.size()) << "a stream cut in the socket's chunks";

        ZevNetTests::TcpValidator validator(params);
        for (std::size_t i = 0; i < received.size(); ++i)
        {
            // True is expected for the final chunk only: with 20 chunks, for i = 19. Completing
            // early fails as surely as never completing.
            EXPECT_EQ(validator.NextBlock(received[i]), i + 1 == received.size()) << "chunk " << i;
        }
        EXPECT_THAT(bench.journal.Entries(), testing::Not(testing::Contains(testing::StartsWith("fail"))));
    }

    TEST(TcpDataLoopDeath, SendingBeforeTheConnectionIsFatal)
    {
        TestSupport::ExpectDeath(
            [] {
                NetLoopTest::LoopBench bench;
                bench.On([&] {
                    // Built and used within one function, so the loop gets no chance to become
                    // ready before the send.
                    ZevNetTests::TcpDataLoop loop(bench.Thread(), bench);
                    loop.TransferData(Utils::ByteArray(std::size_t{1}, Platform::byte{1}));
                });
            },
            SIGTERM, testing::HasSubstr("m_ready"));
    }
}
