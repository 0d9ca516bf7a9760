// One data-loop test over each transport: it sends its whole stream once the
// loop is ready and calls its completion function once, when the validator
// has seen everything; a socket error fails it; an unknown transport is
// fatal.

#include "LoopBench.h"
#include "Streams.h"

#include "Support/DeathTest.h"
#include "Tests/ZevNetTests/DataLoopTest.h"
#include "ZevNet/NetThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace
{
    // A data-loop test on a bench of its own, its completions journaled.
    class OneTest
    {
    public:
        explicit OneTest(const ZevNetTests::TestParams& params)
        {
            bench.On([&] {
                test = std::make_unique<ZevNetTests::DataLoopTest>(
                    bench.Thread(), [this] { bench.journal.Add("complete"); }, params);
            });
        }

        ~OneTest()
        {
            bench.On([this] { test.reset(); });
            ZevNet::NetThread::ManualShutdown(true);
        }

        NetLoopTest::LoopBench bench;
        std::unique_ptr<ZevNetTests::DataLoopTest> test;
    };

    TEST(DataLoopTest, EachTransportCompletesOnceWithItsWholeStream)
    {
        // The tests' own streams, sent every millisecond to keep this short.
        NetLoopTest::UdpParams udp;
        NetLoopTest::TcpParams tcp;
        for (ZevNetTests::TestParams* params : {static_cast<ZevNetTests::TestParams*>(&udp),
                                                static_cast<ZevNetTests::TestParams*>(&tcp)})
        {
            SCOPED_TRACE(params->m_type == ZevNetTests::Udp ? "UDP" : "TCP");
            params->m_sendPeriodMs = 1;
            OneTest run(*params);
            ASSERT_TRUE(run.bench.WaitFor("complete"));
            // Everything the sockets and the test had queued has run: still
            // one completion and no failure.
            ZevNet::RunBlocked().Run([] {});
            run.bench.On([] {});
            EXPECT_THAT(run.bench.journal.Entries(), testing::ElementsAre("complete"));
        }
    }

    TEST(DataLoopTest, SocketErrorFailsTheTest)
    {
        const NetLoopTest::UdpParams params;
        OneTest run(params);
        run.bench.On([&] { run.test->ErrorOccured("Connection refused"); });
        ASSERT_TRUE(run.bench.WaitFor("fail false && \"Unexpected socket error\""));
    }

    TEST(DataLoopTestDeath, UnknownTransportIsFatal)
    {
        TestSupport::ExpectDeath(
            [] {
                NetLoopTest::LoopBench bench;
                NetLoopTest::UdpParams params;
                params.m_type = static_cast<ZevNetTests::TestType>(2);
                bench.On([&] { ZevNetTests::DataLoopTest test(bench.Thread(), [] {}, params); });
            },
            SIGTERM, testing::HasSubstr("Wrong test type"));
    }
}
