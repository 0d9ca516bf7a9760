// The plug-in's entry "TranspBenchmark" against desktop-peer's echo
// benchmark on the wire, each side as the sender once: the sender reports
// its result after its duration; a responder in the plug-in ends with the
// disconnection, so the host neither hangs nor dies; a parameter text it
// cannot use gives the responder with a warning.

#include "ToolScenario.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
    using TranspTools::ToolScenario;

    const std::regex c_result(R"(Result: time 2\.\d sec, send [0-9.]+[KMGTP]?bytes; speed [0-9.]+[KMGTP]?bytes/sec)");
}

TEST(TranspBenchmarkEntry, ThePluginSendsAndTheDesktopResponds)
{
    ToolScenario run({"OrvVmwareEntry = TranspBenchmark\nVmwareTranspBench = sending=1;durationSec=2;packSizeBytes=1000\n",
                      "", {"--bench"}});
    ASSERT_TRUE(ToolScenario::Line(run.Desktop(), "desktop-peer bench Run benchmark responser..."));
    ASSERT_TRUE(ToolScenario::Line(run.Host(), "Bench: Running for 2 seconds..."));
    const auto result = ToolScenario::Line(run.Host(), "Bench: Result: ");
    ASSERT_TRUE(result);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(*result, m, c_result)) << *result;
    run.Finish();
}

TEST(TranspBenchmarkEntry, TheDesktopSendsAndTheRespondingPluginEndsWithTheDisconnection)
{
    struct Case
    {
        std::string hostBench;  // the plug-in's parameter line
        std::string warning;    // empty: none
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"VmwareTranspBench = sending=1;durationSec=0\n",
         "VmwareTranspBench 'sending=1;durationSec=0' refused, the defaults are used: durationSec 0 is outside"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hostBench);
        ToolScenario run({"OrvVmwareEntry = TranspBenchmark\n" + c.hostBench,
                          "VmwareTranspBench = sending=1;durationSec=2;packSizeBytes=100\n", {"--bench"}});
        if (!c.warning.empty())
        {
            EXPECT_TRUE(ToolScenario::Line(run.Host(), c.warning));
        }
        ASSERT_TRUE(ToolScenario::Line(run.Host(), "Bench: Run benchmark responser..."));
        ASSERT_TRUE(ToolScenario::Line(run.Desktop(), "desktop-peer bench Running for 2 seconds..."));
        const auto result = ToolScenario::Line(run.Desktop(), "desktop-peer bench Result: ");
        ASSERT_TRUE(result);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(*result, m, c_result)) << *result;
        ASSERT_TRUE(run.Host().WriteLine("disconnect"));
        EXPECT_TRUE(ToolScenario::Line(run.Host(), "Bench: Result: "));
        run.Host().WriteLine("exit 0");
        EXPECT_EQ(run.Host().WaitExit(), 0);
    }
}
