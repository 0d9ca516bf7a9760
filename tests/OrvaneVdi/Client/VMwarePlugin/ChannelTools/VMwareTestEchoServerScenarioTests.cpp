// The configured entry "EchoServer" in the plug-in under vc-host, against
// desktop-peer in the role "numbers": every block of the number plan (blocks
// of 1 to 3 bytes, 4k+r bytes, a wrong number, two runs that end at 9999,
// one of them inside a block) comes back equal, and the echo server prints
// exactly the lines the plan calls for, in order.

#include "ChannelScenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using ChannelTools::Exactly;

    std::string Progress(const std::string& percent)
    {
        return "Packet received, percent: " + percent;
    }

    // The progress line after `count` numbers of a run.
    std::string ProgressAt(int count)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%.1f", count / 100.0);
        return Progress(text);
    }

    const std::string c_runEnd = "===========================";

    // The lines of the whole plan (tools/desktop-peer/NumberPlan.h).
    std::vector<std::string> ExpectedLines()
    {
        std::vector<std::string> lines = {
            "EchoServer starting.", "OnConnected: true",
            Progress("0.0"), Progress("0.0"), Progress("0.0"),   // 1, 2 and 3 bytes
            Progress("0.0"),                                     // 0 and a remainder
            Progress("4.0"), Progress("8.0"),                    // to 399, to 798
            "Test failed. Invalid number sequence, expected 803, actual 123456789.", Progress("8.0"),
        };
        for (int count = 1203; count <= 4803; count += 400) lines.push_back(ProgressAt(count));
        lines.push_back(Progress("50.0"));
        for (int count = 5400; count <= 9800; count += 400) lines.push_back(ProgressAt(count));
        lines.insert(lines.end(), {Progress("100.0"), Progress("100"), c_runEnd, Progress("0.1")});
        for (int count = 410; count <= 9610; count += 400) lines.push_back(ProgressAt(count));
        lines.insert(lines.end(), {Progress("100.0"), Progress("100"), c_runEnd});
        return lines;
    }

    bool IsConsoleLine(const std::string& line)
    {
        return line == "EchoServer starting." || line == c_runEnd || line.starts_with("OnConnected: ") ||
               line.starts_with("Packet received, percent: ") || line.starts_with("Test failed.");
    }
}

TEST(EchoServerEntry, TheNumberPlanComesBackAndTheCheckPrintsEachLine)
{
    ChannelTools::ChannelScenario scenario("EchoServer", "numbers");
    ASSERT_TRUE(scenario.Started());
    ASSERT_TRUE(scenario.Desktop().WaitForLine("desktop-peer numbers echoed "));
    const std::vector<std::string> expected = ExpectedLines();
    TestSupport::ChildProcess& host = scenario.Host();
    for (const std::string& line : expected)
    {
        ASSERT_TRUE(host.WaitForLine(Exactly(line), line));
    }
    std::vector<std::string> console;
    for (const std::string& line : host.Lines())
    {
        if (IsConsoleLine(line)) console.push_back(line);
    }
    EXPECT_EQ(console, expected);
    EXPECT_EQ(scenario.Desktop().CountLines(TestSupport::Contains("wrong echo")), 0u);
    EXPECT_TRUE(scenario.Finish("ConnectionEventProc Disconnected"));
}
