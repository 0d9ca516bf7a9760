// The log tools run by name: the two benchmarks print their figures, the
// decryption tools are registered.

#include "ProgramScenario.h"

#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/AppEntry.h"
#include "Utils/DelayInit.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildChecks;

    // Runs the entry named on the command line (debug mode, "/entry") and
    // returns what it printed.
    std::string RunEntry(const TestAppUtils::ProgramScenario& program, std::vector<std::string> args, int& result)
    {
        program.Start(std::move(args));
        Utils::DelayInitHost::Inst().DoInit();
        std::ostringstream out;
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        result = Utils::AppEntryRun("app", true);
        std::cout.rdbuf(old);
        return out.str();
    }
}

TEST(LogToolEntries, BenchmarksPrintTheirFigures)
{
    const TestSupport::DeathTestFolder folder;
    TestSupport::RunInOwnProcess([&](ChildChecks& checks)
    {
        int result = -1;
        const std::string out = RunEntry(TestAppUtils::ProgramScenario(folder.File("loop")),
                                         {"/entry", "ZevLogBenchLoopV2", "2000"}, result);
        checks.ExpectEq(result, 0, "result");
        const std::regex line("(Too fast for profile 'active for load WCharStr; dev null; fmt csv'|"
                              "[0-9.]+[KMGTP]? rec/sec for profile 'active for load WCharStr; dev null; fmt csv'; "
                              "elapsed [0-9]+ ms)\n");
        checks.Expect(std::regex_match(out, line), "one result line: " + out);
    });

    // A temporary folder with a dot in its name is still the folder of the
    // benchmarks' log files, not the start of a file name beside it.
    const std::string temp = folder.File("tmp/user.1000");
    boost::filesystem::create_directories(temp);
    TestSupport::RunInOwnProcess([&](ChildChecks& checks)
    {
        setenv("TMPDIR", temp.c_str(), 1);
        int result = -1;
        const std::string out = RunEntry(TestAppUtils::ProgramScenario(folder.File("six")),
                                         {"/entry", "ZevLogBenchV2"}, result);
        checks.ExpectEq(result, 0, "result");
        for (const char* profile : {"'active for load CharFormat; dev file; fmt csv'",
                                    "'active for load CharFormat; dev null; fmt csv'",
                                    "'active for load CharFormat; dev null; fmt null'",
                                    "'active for load CharStr; dev null; fmt null'",
                                    "'active for load WCharStr; dev null; fmt null'",
                                    "'non-active for load CharFormat; dev file; fmt csv'"})
        {
            checks.ExpectContains(out, profile, "profile line");
        }
    });
    std::vector<std::string> inTemp;
    for (boost::filesystem::directory_iterator it(folder.File("tmp")); it != boost::filesystem::directory_iterator();
         ++it)
    {
        inTemp.push_back(it->path().filename().string());
    }
    EXPECT_EQ(inTemp, std::vector<std::string>{"user.1000"});
    std::size_t logs = 0;
    for (boost::filesystem::directory_iterator it(temp); it != boost::filesystem::directory_iterator(); ++it)
    {
        logs += it->path().extension() == ".log" ? 1 : 0;
    }
    EXPECT_GE(logs, 1u) << "the file profiles' logs";
}

// A count that is no number is refused with one line and runs nothing; the
// process goes on and the entry's result tells a script that it failed.
TEST(LogToolEntries, ACountThatIsNoNumberIsRefused)
{
    const TestSupport::DeathTestFolder folder;
    for (const char* count : {"abc", "12x", "", "1.5"})
    {
        SCOPED_TRACE(count);
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            int result = -1;
            const std::string out = RunEntry(TestAppUtils::ProgramScenario(folder.File("bad")),
                                             {"/entry", "ZevLogBenchLoopV2", count}, result);
            checks.ExpectEq(result, -1, "result");
            checks.ExpectEq(out, "Bad count '" + std::string(count) + "': a number of records is expected\n",
                            "the refusal alone");
        });
    }
}

TEST(LogToolEntries, DecryptionToolsAreRegistered)
{
    const TestSupport::DeathTestFolder folder;
    TestSupport::RunInOwnProcess([&](ChildChecks& checks)
    {
        int result = 0;
        const std::string out = RunEntry(TestAppUtils::ProgramScenario(folder.File("list")),
                                         {"/entry", "entry_help"}, result);
        checks.ExpectContains(out, "\n    LogDecr\n    LogDecrPath\n", "listed");
        checks.ExpectContains(out, "\n    ZevLogBenchLoopV2\n    ZevLogBenchV2\n", "listed");
    });
}
