// The plug-in's entry "TranspTest" against desktop-peer's throughput test
// on the wire: both ends stream numbered packets of the configured payload
// under the window of 8 and confirm each other; a payload size it cannot use
// falls back to 512 with a warning; the disconnection ends the test with its
// summary and leaves the host to exit cleanly.

#include "ToolScenario.h"

#include <gtest/gtest.h>

namespace
{
    using TranspTools::ToolScenario;
}

TEST(TranspTestEntry, BothEndsStreamAndTheSummaryComesAtTheDisconnection)
{
    struct Case
    {
        std::string payloadLine;
        std::string warning;   // empty: none
        std::string payload;   // what the packets carry
    };
    const std::vector<Case> cases = {
        {"OrvTranspTestPayloadSize = 100\n", "", "payload 100"},
        {"OrvTranspTestPayloadSize = 0\n",
         "OrvTranspTestPayloadSize '0' is not a number from 1 to 1048576, 512 is used", "payload 512"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.payloadLine);
        ToolScenario run({"OrvVmwareEntry = TranspTest\n" + c.payloadLine, c.payloadLine, {"--transp-test"}});
        ASSERT_TRUE(ToolScenario::Line(run.Host(), "going to exec 'TranspTest' entry"));
        if (!c.warning.empty())
        {
            EXPECT_TRUE(ToolScenario::Line(run.Host(), c.warning));
        }
        ASSERT_TRUE(ToolScenario::Line(run.Host(), "Client: connected"));
        ASSERT_TRUE(ToolScenario::Line(run.Desktop(), "Desktop: connected"));
        // Well past the first window: confirmations flow both ways.
        EXPECT_TRUE(ToolScenario::Line(run.Host(), "recv num 20, recv conf "));
        EXPECT_TRUE(ToolScenario::Line(run.Desktop(), "recv num 20, recv conf "));
        EXPECT_TRUE(ToolScenario::Line(run.Host(), c.payload));

        ASSERT_TRUE(run.Host().WriteLine("disconnect"));
        const auto summary = ToolScenario::Line(run.Host(), "Client: 0: ");
        ASSERT_TRUE(summary);
        EXPECT_NE(summary->find("; send packs "), std::string::npos) << *summary;
        EXPECT_NE(summary->find("; recv packs "), std::string::npos) << *summary;
        run.Host().WriteLine("exit 0");
        EXPECT_EQ(run.Host().WaitExit(), 0);
    }
}
