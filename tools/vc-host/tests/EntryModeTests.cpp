// vc-host's entry mode with the real plug-in: a command line from "/entry"
// on reaches the library's AppStart unchanged, and each seam option before
// it acts on the process that runs the entry. One vc-host process per
// scenario.

#include "EntryHarness.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <gtest/gtest.h>

namespace
{
    using VcHostTest::EntryTree;
    using VcHostTest::SoftLimit;
    using VcHostTest::StartEntry;
    using TestSupport::Contains;
}

TEST(EntryMode, TheCommandLineFromEntryOnReachesTheNamedEntry)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> entry;
        std::string line;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"an unknown entry", {"NoSuchEntry"}, "AppEntry: can't found item NoSuchEntry", 255},
        {"the help entry", {"entry_help"}, "Use: application.exe /entry <item name> [item params]", 0},
        {"an entry's own arguments", {"WebSocketClient", "80x"}, "Bad port '80x'", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EntryTree tree;
        const auto host = StartEntry(tree, {}, c.entry);
        EXPECT_TRUE(host->WaitForLine(Contains(c.line), c.line));
        EXPECT_EQ(host->WaitExit(), c.exitCode);
        EXPECT_TRUE(std::filesystem::exists(tree.Dir() / "debug.mode"));
    }
}

TEST(EntryMode, AKeyArrivesAfterTheGivenTime)
{
    // The echo server (on a port the system chooses) ends only on a key.
    EntryTree tree;
    const auto host = StartEntry(tree, {"--key-after-ms", "1500"}, {"WebSocketServer", "0"});
    EXPECT_TRUE(host->WaitForLine(Contains("Echo server is started"), "started"));
    EXPECT_TRUE(host->WaitForLine(Contains("done"), "done"));
    EXPECT_EQ(host->WaitExit(), 0);
}

TEST(EntryMode, TheClockStartsWhereToldAndTimersRunAcrossTheTickWrap)
{
    // 1.5 s before a 32-bit millisecond wrap, in February 2106: the test's
    // timers (up to 19.2 s) and pauses straddle the wrap.
    const std::int64_t beforeWrap = (std::int64_t(1000) << 32) - 1500;
    EntryTree tree;
    const auto host = StartEntry(tree, {"--clock-ms", std::to_string(beforeWrap)}, {"WebSockMainTest"});
    // Log records carry the month and day: 7 February.
    EXPECT_TRUE(host->WaitForLine(Contains(" 02/07 [R."), "a log time on 7 February"));
    EXPECT_TRUE(host->WaitForLine(Contains("Websocket client/server test: passed; packets send 1024, recv 1024"),
                                  "the pass", TestSupport::kWaitLimit * ZevWebSock::tests::c_sanitizerSlowdown));
    EXPECT_EQ(host->WaitExit(), 0);
}

TEST(EntryMode, LimitsApplyToTheProcessThatRunsTheEntry)
{
    // A sanitizer's runtime has reserved more address space than any limit
    // at start, and cannot map more under one: there only the core limit is
    // tried.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool limitAddressSpace = false;
#else
    const bool limitAddressSpace = true;
#endif
    std::vector<std::string> seams{"--no-core", "--key-after-ms", "3000"};
    if (limitAddressSpace) seams.insert(seams.end(), {"--as-limit-mb", "4096"});
    EntryTree tree;
    const auto host = StartEntry(tree, seams, {"WebSocketServer", "0"});
    ASSERT_TRUE(host->WaitForLine(Contains("Echo server is started"), "started"));
    if (limitAddressSpace)
    {
        EXPECT_EQ(SoftLimit(host->Pid(), "Max address space"), std::to_string(4096ull << 20));
    }
    EXPECT_EQ(SoftLimit(host->Pid(), "Max core file size"), "0");
    EXPECT_EQ(host->WaitExit(), 0);
}

TEST(EntryMode, BadSeamOptionsAreRefusedBeforeTheLibraryLoads)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--key-after-ms", "-1"}, {"--key-after-ms", "1x"}, {"--clock-ms", "-5"}, {"--as-limit-mb", "1"},
        {"--no-such-option"}};
    for (const auto& seams : cases)
    {
        SCOPED_TRACE(seams[0]);
        EntryTree tree;
        const auto host = StartEntry(tree, seams, {"entry_help"});
        EXPECT_TRUE(host->WaitForLine(Contains("usage: vc-host"), "usage"));
        EXPECT_EQ(host->WaitExit(), 2);
        EXPECT_EQ(host->CountLines(Contains("Registered items:")), 0u);
    }
}
