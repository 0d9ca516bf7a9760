// The WebSocket test entries as the plug-in's configured entries, under
// vc-host's channel mode: ZevWebSockTest runs one loopback pass inside the
// entry call and logs its result; the plug-in keeps nothing of it and its
// host goes on.

#include "EntryHarness.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <gtest/gtest.h>

TEST(PluginEntries, ZevWebSockTestRunsInsideTheEntryCall)
{
    VcHostTest::EntryTree tree("OrvVmwareEntry = ZevWebSockTest\n");
    const auto host = VcHostTest::StartChannelHost(tree, {});
    using TestSupport::Contains;
    EXPECT_TRUE(host->WaitForLine(Contains("going to exec 'ZevWebSockTest' entry"), "the choice"));
    EXPECT_TRUE(host->WaitForLine(Contains("Going to exec ZevWebSockTest..."), "the start"));
    EXPECT_TRUE(host->WaitForLine(Contains("Websocket client/server test: passed; packets send 1024, recv 1024"),
                                  "the pass", TestSupport::kWaitLimit * ZevWebSock::tests::c_sanitizerSlowdown));
    EXPECT_TRUE(host->WaitForLine(Contains("vc-host entry VirtualChannelEntry returned 1"), "the entry's end"));
    host->WriteLine("exit 0");
    EXPECT_EQ(host->WaitExit(), 0);
}
