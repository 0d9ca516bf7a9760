// The crash simulator's named entry "CrasherEntry" run by name in the loaded
// plug-in (vc-host's entry mode), in a process that nothing else has set up:
// each crash kind ends the host by its signal on the thread it names and
// leaves one crash report in the application's report folder; arguments that
// name no crash are refused with the help text. One vc-host process per
// scenario, each in a folder of its own.

#include "CrashReportFiles.h"
#include "EntryHarness.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    using PluginScenarioTest::CrashReports;
    using PluginScenarioTest::ReportSection;
    using TestSupport::Contains;
    using VcHostTest::EntryTree;
    using VcHostTest::StartEntry;

    // The Latin part of the crash message (the Cyrillic part depends on the
    // locale of whoever prints it).
    const std::string c_crashMessage = "Winter is coming...";
}

TEST(CrasherEntry, EachCrashEndsTheHostByItsSignalAndLeavesAReport)
{
    struct Case
    {
        std::vector<std::string> args;
        int signal;
        // Whether a report is looked for: no handler of this platform sees
        // an illegal instruction or an abort.
        bool report;
        // The start of the report's thread section (a raw thread has no
        // name, only its number) and a part of its brief text.
        std::string thread;
        std::string brief;
    };
    const std::vector<Case> cases = {
        {{"Assert"}, SIGTERM, true, "main", c_crashMessage},
        {{"Assert", "+r"}, SIGTERM, true, "", c_crashMessage},
        {{"std", "iCore"}, SIGTERM, true, "iCoreCrasherThread", c_crashMessage},
        {{"ESS", "+p"}, SIGTERM, true, "CrashInRawThread", "Halt on unexpected exception at location Crasher"},
        {{"LogAlive"}, SIGTERM, true, "main", "is dead"},
        {{"InsideQt"}, SIGTERM, true, "main", "No return!"},
        {{"AV"}, SIGILL, false, "", ""},
        {{"UDT", "+u"}, SIGABRT, false, "", ""},
    };
    for (const Case& c : cases)
    {
        const std::string name = c.args[0] + (c.args.size() > 1 ? " on " + c.args[1] : std::string());
        SCOPED_TRACE(name);
        EntryTree tree;
        std::vector<std::string> entry{"CrasherEntry"};
        entry.insert(entry.end(), c.args.begin(), c.args.end());
        const auto host = StartEntry(tree, {"--no-core"}, entry);
        EXPECT_EQ(host->WaitExit(), -c.signal);
        EXPECT_EQ(host->CountLines(Contains("g_pAppSetup")), 0u);
        const std::vector<std::string> reports = CrashReports(tree.Dir() / "data");
        if (!c.report) continue;
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(ReportSection(reports[0], "thread").rfind(c.thread, 0), 0u) << reports[0];
        EXPECT_NE(ReportSection(reports[0], "text-brief").find(c.brief), std::string::npos) << reports[0];
    }
}

TEST(CrasherEntry, ArgumentsThatNameNoCrashAreRefusedWithTheHelp)
{
    const std::string c_usage = "Extra args: crash_type [thread_name]";
    struct Case
    {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{}, c_usage},
        {{"Assert", "", "extra"}, c_usage},
        {{"assert"}, "Unknown crash type 'assert'"},
        {{"Assert", "Main"}, "Unknown thread 'Main'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        EntryTree tree;
        std::vector<std::string> entry{"CrasherEntry"};
        entry.insert(entry.end(), c.args.begin(), c.args.end());
        const auto host = StartEntry(tree, {"--no-core"}, entry);
        EXPECT_TRUE(host->WaitForLine(Contains(c.line), c.line));
        if (c.line != c_usage)
        {
            EXPECT_TRUE(host->WaitForLine(Contains(c_usage), "the usage line"));
        }
        // The help lists the entry's message thread and the last kind.
        EXPECT_TRUE(host->WaitForLine(Contains("'iCore'"), "the registered thread"));
        EXPECT_TRUE(host->WaitForLine(Contains("DoubleOutOfMem"), "the last crash type"));
        EXPECT_EQ(host->WaitExit(), 255);
        EXPECT_TRUE(CrashReports(tree.Dir() / "data").empty());
    }
}
