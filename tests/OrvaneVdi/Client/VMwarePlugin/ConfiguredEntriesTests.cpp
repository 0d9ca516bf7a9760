// The plug-in's configured entry "ZevNetTest" under vc-host's channel mode:
// the network tests run inside the entry call, the plug-in keeps nothing of
// them, and the host goes on and ends cleanly.

#include "EntryHarness.h"

#include <gtest/gtest.h>

TEST(ConfiguredEntries, ZevNetTestRunsTheNetworkTestsInsideTheEntryCall)
{
    using TestSupport::Contains;
    VcHostTest::EntryTree tree("OrvVmwareEntry = ZevNetTest\n");
    const auto host = VcHostTest::StartChannelHost(tree, {});
    for (const char* line : {"going to exec 'ZevNetTest' entry", "EntryNetTest", "UdpTest: OK", "TcpTest: OK",
                             "vc-host entry VirtualChannelEntry returned 1"})
    {
        EXPECT_TRUE(host->WaitForLine(Contains(line), line));
    }
    EXPECT_EQ(host->CountLines(Contains("ZevNetTest failed")), 0u);
    EXPECT_EQ(host->CountLines(Contains("no entry runs")), 0u);
    host->WriteLine("disconnect");
    EXPECT_TRUE(host->WaitForLine(Contains("vc-host ok disconnect"), "the disconnection"));
    host->WriteLine("exit 0");
    EXPECT_EQ(host->WaitExit(), 0);
}

// The plug-in lets an entry's handle go at the channel's disconnection. A
// host may deliver that on another thread than the one that entered the
// plug-in: each entry that keeps a thread of its own ends there too, and the
// host goes on and ends cleanly.
TEST(ConfiguredEntries, EntriesWithAThreadEndOnADisconnectFromAnotherThread)
{
    using TestSupport::Contains;
    for (const char* entry : {"Default", "VdiTest", "EchoServer", "TranspTest", "TranspBenchmark"})
    {
        SCOPED_TRACE(entry);
        VcHostTest::EntryTree tree(std::string("OrvVmwareEntry = ") + entry + "\n");
        const auto host = VcHostTest::StartChannelHost(tree, {});
        ASSERT_TRUE(host->WaitForLine(Contains("vc-host entry VirtualChannelEntry returned 1"), "the entry"));
        host->WriteLine("connect");
        ASSERT_TRUE(host->WaitForLine(Contains("vc-host ok connect"), "the connection"));
        host->WriteLine("disconnect-thread");
        EXPECT_TRUE(host->WaitForLine(Contains("Clear on another thread than the one that entered the plug-in"),
                                      "the clearing"));
        EXPECT_TRUE(host->WaitForLine(Contains("vc-host ok disconnect-thread"), "the disconnection"));
        host->WriteLine("exit 0");
        EXPECT_EQ(host->WaitExit(), 0);
    }
}
