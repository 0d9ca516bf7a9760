// The configured entry "VdiTest" in the plug-in under vc-host: a whole
// client whose local application is simulated inside the plug-in sends its
// twelve messages over the channel to desktop-peer in the role "echo" (the
// desktop's bridge with an application that answers every message), and
// completes on the twelve echoes; the disconnection then ends the entry.

#include "ChannelScenario.h"

#include <gtest/gtest.h>

#include <string>

using ChannelTools::EndsWith;

TEST(VdiTestEntry, TwelveMessagesCrossTheChannelAndComeBack)
{
    ChannelTools::ChannelScenario scenario("VdiTest", "echo");
    ASSERT_TRUE(scenario.Started());
    TestSupport::ChildProcess& host = scenario.Host();
    ASSERT_TRUE(host.WaitForLine(TestSupport::Contains("going to exec 'VdiTest' entry"), "the entry"));
    ASSERT_TRUE(host.WaitForLine(EndsWith(" completed"), "completed"));
    ASSERT_TRUE(host.WaitForLine(EndsWith(" Completed"), "Completed"));
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.CountLines(EndsWith(" send #" + std::to_string(i))), 1u);
        EXPECT_EQ(host.CountLines(EndsWith(" data recv #" + std::to_string(i))), 1u);
    }
    EXPECT_EQ(host.CountLines(EndsWith(" data recv #12")), 0u);
    EXPECT_EQ(host.CountLines(TestSupport::Contains("Test failed")), 0u);
    EXPECT_TRUE(scenario.Desktop().WaitForLine(TestSupport::Contains("answered #12,"), "the twelfth answer"));
    EXPECT_TRUE(scenario.Finish("going to exit"));
}
