// The "WsBeastMainTest" entry through vc-host's entry mode: 8 connections
// moving messages of 256 KiB to 8 MiB characters both ways. Slow and
// memory-heavy (up to 32 MiB per text message as a wide string).

#include "EntryHarness.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <gtest/gtest.h>

TEST(WsBeastMainTestEntry, OnePassOfLargeMessagesPassesWithinItsLimit)
{
    using TestSupport::Contains;
    VcHostTest::EntryTree tree;
    const auto host = VcHostTest::StartEntry(tree, {}, {"WsBeastMainTest"});
    EXPECT_TRUE(host->WaitForLine(Contains("Running timer '76800' ms to fail if exceeded..."), "the limit"));
    // The test's own limit is 76.8 s (more in a sanitizer build).
    EXPECT_TRUE(host->WaitForLine(Contains("Websocket client/server test: passed"), "the pass",
                                  std::chrono::seconds(100) * ZevWebSock::tests::c_sanitizerSlowdown));
    EXPECT_EQ(host->WaitExit(), 0);
    EXPECT_EQ(host->CountLines(Contains("WorkStats OK")), 1u);
}
