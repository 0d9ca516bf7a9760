// The "WebSockMainTest" entry through vc-host's entry mode, one process per
// scenario: a single pass, the endless mode ended by its time-out or by a
// key, and time-outs that are refused before the test starts.

#include "EntryHarness.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
    using TestSupport::Contains;
    using VcHostTest::EntryTree;
    using VcHostTest::StartEntry;

    // Both tests below lean on this text: one finds the result line by it, the other proves by its
    // absence that the test never reached a result.
    constexpr const char c_result[] = "Websocket client/server test: ";
}

TEST(WebSockMainTestEntry, OnePassMovesEveryMessageOfAllSixtyFourEnds)
{
    EntryTree tree;
    const auto host = StartEntry(tree, {}, {"WebSockMainTest"});
    // Equal totals mean that nothing sent was lost. The wait is stretched by the sanitizer factor,
    // since the whole pass must fit into it.
    EXPECT_TRUE(host->WaitForLine(Contains("Websocket client/server test: passed; packets send 1024, recv 1024"),
                                  "the pass", TestSupport::kWaitLimit * ZevWebSock::tests::c_sanitizerSlowdown));
    EXPECT_EQ(host->WaitExit(), 0);
    EXPECT_EQ(host->CountLines(Contains("endless mode")), 0u);
    // The statistics at the end stand alone on the test's node.
    EXPECT_EQ(host->CountLines([](const std::string& line) {
        return line.find("R.WebSockMainTest") != std::string::npos && line.size() >= 3 &&
               line.compare(line.size() - 3, 3, " OK") == 0;
    }),
              1u);
    EXPECT_EQ(host->CountLines(Contains("WorkStats")), 0u);
}

TEST(WebSockMainTestEntry, EndlessModeEndsOnItsTimeOutOrAKey)
{
    // The seams go to StartEntry apart from the entry's own arguments; `sends` says whether both
    // packet counters must end above zero.
    struct Case
    {
        std::string name;
        std::vector<std::string> seams;
        std::vector<std::string> entry;
        std::string modeLine;
        bool sends;
    };
    const std::vector<Case> cases = {
        {"a negative time-out ends before anything is sent", {}, {"WebSockMainTest", "endless", "-1"},
         "running in the endless mode, press any key to exit... timeout -1sec", false},
        {"a key ends it", {"--key-after-ms", "2500"}, {"WebSockMainTest", "x"},
         "running in the endless mode, press any key to exit...", true},
        {"the time-out ends it", {}, {"WebSockMainTest", "x", "2"},
         "running in the endless mode, press any key to exit... timeout 2sec", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EntryTree tree;
        const auto host = StartEntry(tree, c.seams, c.entry);
        EXPECT_TRUE(host->WaitForLine(Contains(c.modeLine), c.modeLine));
        const auto result = host->WaitForLine(Contains(c_result), "the result");
        // The line is dereferenced next, so a missing result ends the whole test here, not just
        // this case.
        ASSERT_TRUE(result);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(*result, m, std::regex("passed; packets send (\\d+), recv (\\d+)"))) << *result;
        // Compares two truth values: 0 packets must go with `sends` false, and whatever positive
        // number with true, because the exact count depends on how long the run lasted.
        EXPECT_EQ(std::stoul(m[1]) > 0, c.sends);
        EXPECT_EQ(std::stoul(m[2]) > 0, c.sends);
        EXPECT_EQ(host->WaitExit(), 0);
    }
}

TEST(WebSockMainTestEntry, ABadTimeOutIsRefusedBeforeTheTestStarts)
{
    // "5x" would pass a parser that stops at the first non-digit, and 4294967297 is 2^32 + 1,
    // which cut to 32 bits would read as 1.
    for (const std::string timeout : {"abc", "5x", "1296001", "-1296001", "4294967297", ""})
    {
        SCOPED_TRACE("'" + timeout + "'");
        EntryTree tree;
        const auto host = StartEntry(tree, {}, {"WebSockMainTest", "x", timeout});
        EXPECT_TRUE(host->WaitForLine(Contains("Bad timeout '" + timeout + "'"), "the refusal"));
        // A refusal also exits with 0, so the log lines, not the exit code, tell it from a run.
        EXPECT_EQ(host->WaitExit(), 0);
        EXPECT_EQ(host->CountLines(Contains(c_result)), 0u);
        EXPECT_EQ(host->CountLines(Contains("endless mode")), 0u);
    }
}
