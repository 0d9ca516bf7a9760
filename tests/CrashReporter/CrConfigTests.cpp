// The crash reporter's settings: its switches on the command line and the
// raw key "CrashReporterDebug". The settings and the configuration exist once
// per process, so every scenario that reads a configuration runs in a
// process of its own. Bad switches and values are refused without stopping
// the program; the refusal goes to the early debug log.

#include "AppUtils/AppConfig.h"
#include "CrashReporter/CrConfig.h"
#include "Support/ConfigScenario.h"
#include "Support/OwnProcess.h"
#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildChecks;
    using TestSupport::ConfigFolder;

    // Puts a program path in front of the case's arguments, because the functions under test take
    // a whole command line. {"--cr-trace"} becomes two entries and an empty list still gives one,
    // so the truly empty command line has a test of its own below.
    Utils::ArgStringList Args(const std::vector<std::string>& args)
    {
        Utils::ArgStringList list;
        list.push_back("/opt/app/program");
        list.insert(list.end(), args.begin(), args.end());
        return list;
    }

    // Every line written to the early debug log from now on, in this process.
    std::shared_ptr<std::vector<std::wstring>> CaptureDebugLog()
    {
        auto lines = std::make_shared<std::vector<std::wstring>>();
        // The redirect holds its own reference to the vector, so the lines stay valid however long
        // it stays set. Nothing here takes the redirect back: call this only in a process that
        // ends with the scenario.
        Utils::DebugLogFile::SetRedirect([lines](const std::wstring& line) { lines->push_back(line); });
        return lines;
    }

    std::string Joined(const std::vector<std::wstring>& lines)
    {
        std::string text;
        for (const std::wstring& line : lines) text += Utils::WstringToUtf8(line) + "\n";
        return text;
    }

    struct CrashCountCase
    {
        std::string name;
        std::vector<std::string> args;      // after the program path
        int count;
        bool refused;                       // a line goes to the early debug log
    };

    class CrashCountTest : public testing::TestWithParam<CrashCountCase>
    {
    };

    TEST_P(CrashCountTest, ComesFromTheSwitchOrIsZero)
    {
        const CrashCountCase& c = GetParam();
        TestSupport::RunInOwnProcess([&c](ChildChecks& checks)
        {
            // The capture starts before the parsing, so that a refusal can't slip by unseen. The
            // count alone can't tell a missing switch from a bad one, since both give 0; the
            // refused flag separates them.
            const auto lines = CaptureDebugLog();
            checks.ExpectEq(CrashReporter::GetCrashCountFromArgs(Args(c.args)), c.count, "crash count");
            checks.ExpectEq(!lines->empty(), c.refused, "refusal logged: " + Joined(*lines));
            if (c.refused) checks.ExpectContains(Joined(*lines), "Crash Reporter: ", "refusal text");
        });
    }

    // The switch takes exactly one value, and it has to fit an int: 99999999999 is above
    // 2147483647 and gives 0 with a refusal, while -2 is taken as it stands. With the switch given
    // twice, as 1 and then 2, the first wins. A list that starts with file.txt gives 0 without a
    // refusal, even though the switch follows. Each name becomes part of a test's name, so keep it
    // unique and to letters and digits.
    INSTANTIATE_TEST_SUITE_P(Cases, CrashCountTest, testing::Values(
        CrashCountCase{"NoArguments", {}, 0, false},
        CrashCountCase{"SwitchWithItsValue", {"--cr-crash-count", "3"}, 3, false},
        CrashCountCase{"AmongOtherSwitches", {"--cr-off", "--cr-crash-count", "7", "--x", "y"}, 7, false},
        CrashCountCase{"NegativeValue", {"--cr-crash-count", "-2"}, -2, false},
        CrashCountCase{"FirstOccurrenceCounts", {"--cr-crash-count", "1", "--cr-crash-count", "2"}, 1, false},
        CrashCountCase{"OtherSwitchesOnly", {"--cr-trace"}, 0, false},
        CrashCountCase{"NotASwitchList", {"file.txt", "--cr-crash-count", "3"}, 0, false},
        CrashCountCase{"NoValue", {"--cr-crash-count"}, 0, true},
        CrashCountCase{"TwoValues", {"--cr-crash-count", "1", "2"}, 0, true},
        CrashCountCase{"NotANumber", {"--cr-crash-count", "many"}, 0, true},
        CrashCountCase{"TooLarge", {"--cr-crash-count", "99999999999"}, 0, true}),
        [](const testing::TestParamInfo<CrashCountCase>& info) { return info.param.name; });

    TEST(CrashCountTest, EmptyCommandLineGivesZero)
    {
        // Not even a program path, which Args can't produce. No child is needed, as the test sets
        // neither a configuration nor a redirect.
        EXPECT_EQ(CrashReporter::GetCrashCountFromArgs(Utils::ArgStringList()), 0);
    }

    struct InitCase
    {
        std::string name;
        std::vector<std::string> args;      // after the program path
        boost::optional<std::string> configIni;
        CrashReporter::InitResult result;
        bool trace;
        bool debug;
        std::string logged;                 // a part of the early debug log, or empty for none
    };

    class CrInitConfigTest : public testing::TestWithParam<InitCase>
    {
    };

    TEST_P(CrInitConfigTest, ReadsSwitchesAndTheDebugKey)
    {
        const InitCase& c = GetParam();
        TestSupport::DeathTestFolder folder;
        TestSupport::RunInOwnProcess([&c, &folder](ChildChecks& checks)
        {
            const ConfigFolder dir(folder.Path(), c.configIni);
            // The configuration is set before the capture starts, so the log holds only what
            // CrInitConfig and the calls after it write. In the other order, lines about the
            // configuration itself would count against the cases that expect an empty log.
            const AppUtils::AppConfig& config = AppUtils::AppConfigInstanceSet(dir.Params());
            const auto lines = CaptureDebugLog();
            const CrashReporter::InitResult result = CrashReporter::CrInitConfig(config, Args(c.args));
            checks.ExpectEq(result.m_off, c.result.m_off, "off");
            checks.ExpectEq(result.m_noProcess, c.result.m_noProcess, "no process");
            checks.ExpectEq(result.m_send, c.result.m_send, "send");
            checks.ExpectEq(result.m_crashCount, c.result.m_crashCount, "crash count");
            checks.ExpectEq(CrashReporter::TraceEnabled(), c.trace, "trace");
            checks.ExpectEq(CrashReporter::GetConfig().m_debug, c.debug, "debug");
            if (c.logged.empty()) checks.ExpectEq(Joined(*lines), std::string(), "early debug log");
            else checks.ExpectContains(Joined(*lines), c.logged, "early debug log");
        });
    }

    // The debug key turns on trace as well as debug, so DebugKeyTrue expects both without a
    // switch. The reverse doesn't hold: --cr-trace leaves debug off, and a false key doesn't
    // cancel the switch. The value yes is refused with a log line, and both stay off. Unlike the
    // crash count above, --cr-send is found even after file.txt.
    INSTANTIATE_TEST_SUITE_P(Cases, CrInitConfigTest, testing::Values(
        InitCase{"Defaults", {}, boost::none, {false, false, false, 0}, false, false, ""},
        InitCase{"EverySwitch", {"--cr-off", "--cr-no-process", "--cr-send", "--cr-trace", "--cr-crash-count", "5"},
                 boost::none, {true, true, true, 5}, true, false, "Crash Reporter is disabled"},
        InitCase{"SwitchesAnywhere", {"file.txt", "--cr-send", "x"}, boost::none, {false, false, true, 0}, false, false, ""},
        InitCase{"DebugKeyTrue", {}, std::string("CrashReporterDebug = true\n"), {false, false, false, 0}, true, true, ""},
        InitCase{"DebugKeyOne", {}, std::string("CrashReporterDebug = 1\n"), {false, false, false, 0}, true, true, ""},
        InitCase{"DebugKeyFalse", {}, std::string("CrashReporterDebug = 0\n"), {false, false, false, 0}, false, false, ""},
        InitCase{"DebugKeyFalseKeepsTraceSwitch", {"--cr-trace"}, std::string("CrashReporterDebug = False\n"),
                 {false, false, false, 0}, true, false, ""},
        InitCase{"DebugKeyNotBoolean", {}, std::string("CrashReporterDebug = yes\n"), {false, false, false, 0}, false, false,
                 "CrashReporterDebug is no boolean, ignored"}),
        [](const testing::TestParamInfo<InitCase>& info) { return info.param.name; });

    // Without a given command line the reporter reads the program's own.
    TEST(CrInitConfigTest, ReadsTheProgramsOwnCommandLine)
    {
        TestSupport::DeathTestFolder folder;
        TestSupport::RunInOwnProcess([&folder](ChildChecks& checks)
        {
            std::string program = boost::filesystem::read_symlink("/proc/self/exe").string();
            std::string count = "--cr-crash-count", four = "4", trace = "--cr-trace";
            // The array points into the strings above, which live until the child's checks are
            // done. The closing nullptr isn't counted, hence the 4 in the next line.
            char* argv[] = {program.data(), count.data(), four.data(), trace.data(), nullptr};
            // Has to come before the calls without a command line, which read what is set here.
            Utils::ExeName::Init(4, argv, "{", "}");
            const ConfigFolder dir(folder.Path(), boost::none);
            const AppUtils::AppConfig& config = AppUtils::AppConfigInstanceSet(dir.Params());
            checks.ExpectEq(CrashReporter::GetCrashCountFromArgs(), 4, "crash count");
            checks.ExpectEq(CrashReporter::CrInitConfig(config).m_crashCount, 4, "crash count of the init");
            // With boost::none in place of a configuration text, trace can come only from the
            // switch.
            checks.Expect(CrashReporter::TraceEnabled(), "trace");
        });
    }
}
