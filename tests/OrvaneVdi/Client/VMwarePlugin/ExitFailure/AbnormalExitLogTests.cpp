// The plug-in's abnormal-exit log lives until the process ends: in debug mode
// (the marker "debug.mode" beside the plug-in) a fatal failure raised after
// the process's static objects have begun to go still writes its text into
// "module_last_abnormal_exit.txt" beside the plug-in; outside debug mode
// nothing is written. One late-failure-host process per case.

#include "../Scenarios/PluginTree.h"
#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
    namespace fs = std::filesystem;

    std::string FileText(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
}

TEST(AbnormalExitLog, AFatalFailureAtTheEndOfTheProcessIsWrittenInDebugMode)
{
    for (const bool debug : {true, false})
    {
        SCOPED_TRACE(debug ? "debug mode" : "no debug mode");
        const PluginScenarioTest::Tree tree("OrvVmwareEntry = Dummi\n");
        if (debug) std::ofstream(tree.Dir() / "debug.mode");
        const fs::path file = tree.Dir() / "module_last_abnormal_exit.txt";
        {
            TestSupport::ChildProcess host(
                {LATE_FAILURE_HOST_EXE, "--plugin", tree.Plugin().string()},
                {{{"HOME", tree.Dir().string()}, {"XDG_DATA_HOME", (tree.Dir() / "data").string()}}, true});
            EXPECT_TRUE(host.WaitForLine("late-failure-host entry returned 1"));
            EXPECT_TRUE(host.WaitForLine("late-failure-host failing at exit"));
            EXPECT_EQ(host.WaitExit(), -SIGTERM);
        }
        if (!debug)
        {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        ASSERT_TRUE(fs::exists(file)) << "no " << file;
        EXPECT_NE(FileText(file).find("g_pExeName == 0"), std::string::npos) << FileText(file);
    }
}
