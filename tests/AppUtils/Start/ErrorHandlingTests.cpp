// Debug mode from the marker "debug.mode", the abnormal-exit file it enables,
// the stack-trace policy read from the configuration and the configured
// watchdog. Debug mode, the executable record and the configuration exist once
// per process, so every scenario runs in a process of its own.

#include "ProgramScenario.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppDebugMode.h"
#include "AppUtils/AppRaiiWatchdog.h"
#include "AppUtils/LogAbnormalExit.h"
#include "AppUtils/SetupErrorHandling.h"
#include "ESS/ErrorsSubsystem.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "Utils/LexicalCast.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <string>

namespace
{
    namespace fs = boost::filesystem;
    using TestAppUtils::ProgramScenario;
    using TestSupport::ChildChecks;

    // Writes the file into the program's folder and makes that folder the base of the process-wide
    // configuration. The program folder must exist, and each child calls this once, because the
    // configuration is set for the whole process.
    const AppUtils::AppConfig& ConfigFrom(const ProgramScenario& program, const std::string& configIni)
    {
        Utils::StringToFile(program.File("config.ini"), configIni);
        AppUtils::AppConfigParams params;
        params.m_baseDir = program.Dir();
        return AppUtils::AppConfigInstanceSet(params);
    }

    // Body of the death tests: ends the process through ESS_HALT with the given text. The marker
    // is written before Start so that it counts when the debug mode is decided.
    void DieInDebugScenario(const std::string& dir, bool debug, const char* text)
    {
        const ProgramScenario program(dir);
        if (debug) Utils::StringToFile(program.File("debug.mode"), "");
        program.Start();
        // Allocated and not deleted, so that the object is still alive when the halt is handled
        // and no destructor removes it on the way out.
        static AppUtils::LogAbnormalExit* log = new AppUtils::LogAbnormalExit("module_last_abnormal_exit.txt");
        (void)log;
        ESS_HALT(ESS::ToWide(text));
    }
}

TEST(AppDebugMode, MarkerBesideTheExecutable)
{
    const TestSupport::DeathTestFolder folder;
    // The marker counts when the path exists, whatever it is: a folder will do, while a link to
    // nothing will not. The last row relies on a file system that distinguishes upper and lower
    // case.
    const struct
    {
        std::string what;
        std::function<void(const ProgramScenario&)> mark;
        bool debug;
    } cases[] = {
        {"no marker", [](const ProgramScenario&) {}, false},
        {"a file", [](const ProgramScenario& p) { Utils::StringToFile(p.File("debug.mode"), ""); }, true},
        {"a folder", [](const ProgramScenario& p) { fs::create_directory(p.File("debug.mode")); }, true},
        {"a dangling link", [](const ProgramScenario& p) { fs::create_symlink("gone", p.File("debug.mode")); },
         false},
        {"another name", [](const ProgramScenario& p) { Utils::StringToFile(p.File("Debug.mode"), ""); }, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            const ProgramScenario program(folder.File(std::to_string(i)));
            c.mark(program);
            program.Start();
            checks.ExpectEq(AppUtils::AppDebugMode(), c.debug, "debug mode");

            // The answer is kept: the marker's change does not reach it.
            fs::remove_all(program.File("debug.mode"));
            Utils::StringToFile(program.File("debug.mode"), "");
            checks.ExpectEq(AppUtils::AppDebugMode(), c.debug, "debug mode, asked again");
        });
    }
}

TEST(LogAbnormalExit, WritesTheLastFatalExitInDebugMode)
{
    const TestSupport::DeathTestFolder folder;
    const std::string dir = folder.File("debug");
    const std::string file = dir + "/module_last_abnormal_exit.txt";

    TestSupport::ExpectDeath([&] { DieInDebugScenario(dir, true, "first failure"); }, SIGTERM,
                             TestSupport::ContainsInOrder({"first failure"}));
    const std::string first = Utils::StringWithContentsOfFile(file);
    // Expects an optional byte order mark, a date and time such as "5.03 14:07:09", then ":
    // Exception " and the text up to a final line end. [^]* matches any characters including line
    // breaks, so the report may span several lines.
    EXPECT_TRUE(std::regex_search(first, std::regex("^(\xEF\xBB\xBF)?[0-9]{1,2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:"
                                                    "[0-9]{2}: Exception [^]*first failure[^]*\n$")))
        << first;

    // Uses the same folder again, so the file of the first failure is already there when the
    // second one is written.
    TestSupport::ExpectDeath([&] { DieInDebugScenario(dir, true, "second failure"); }, SIGTERM,
                             TestSupport::ContainsInOrder({"second failure"}));
    const std::string second = Utils::StringWithContentsOfFile(file);
    EXPECT_THAT(second, testing::HasSubstr("second failure"));
    EXPECT_THAT(second, testing::Not(testing::HasSubstr("first failure"))) << "the file is replaced";

    const std::string plainDir = folder.File("plain");
    // The object is created here too, but without the marker it must leave no file.
    TestSupport::ExpectDeath([&] { DieInDebugScenario(plainDir, false, "no debug"); }, SIGTERM,
                             TestSupport::ContainsInOrder({"no debug"}));
    EXPECT_FALSE(fs::exists(plainDir + "/module_last_abnormal_exit.txt"));
}

TEST(LogAbnormalExit, FileThatCannotBeWrittenIsReported)
{
    const TestSupport::DeathTestFolder folder;
    const std::string dir = folder.File("p");
    TestSupport::ExpectDeath([&]
    {
        const ProgramScenario program(dir);
        Utils::StringToFile(program.File("debug.mode"), "");
        // A folder with the report's name makes it impossible to open the file for writing, even
        // for root.
        fs::create_directory(program.File("module_last_abnormal_exit.txt"));
        // The process must still end by SIGTERM with its own text: the failed write is reported
        // first and does not replace the halt.
        DieInDebugScenario(dir, true, "halted");
    }, SIGTERM, TestSupport::ContainsInOrder({"\nLogAbnormalExit: exception ", "halted"}));
}

// A value it cannot use is refused and its default kept: the controller is
// installed whatever the configuration says.
TEST(SetupErrorHandling, PolicyFromTheConfiguration)
{
    const TestSupport::DeathTestFolder folder;
    // Every row expects Installed. The other two values turn a conversion error that escapes from
    // the set-up into a readable mismatch in the outcome check.
    enum Outcome { Installed, BadBool, BadMode };
    // A refused value behaves like an absent one: "yes" leaves the stack traces enabled, and
    // "alwaysoff" in lower case leaves the capture on. In the last row 1 is accepted and switches
    // the traces off, while the empty mode falls back to its default.
    const struct
    {
        std::string configIni;
        Outcome outcome;
        bool enabled;
        bool traced;
    } cases[] = {
        {"", Installed, true, true},
        {"DisableStackTraces = True", Installed, false, true},
        {"DisableStackTraces = 0", Installed, true, true},
        {"ThreadStackCaptureMode = AlwaysOff", Installed, true, false},
        {"ThreadStackCaptureMode = AlwaysOn", Installed, true, true},
        {"DisableStackTraces = yes", Installed, true, true},
        {"DisableStackTraces = yes\nThreadStackCaptureMode = nope", Installed, true, true},
        {"DisableStackTraces = F\nThreadStackCaptureMode = alwaysoff", Installed, true, true},
        {"DisableStackTraces = 1\nThreadStackCaptureMode = ", Installed, false, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.configIni);
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            const ProgramScenario program(folder.File(std::to_string(i)));
            program.Start();
            const AppUtils::AppConfig& config = ConfigFrom(program, c.configIni);
            // Declared outside the try block so that the controller is still installed while the
            // checks below run.
            std::unique_ptr<Utils::IVirtualDestroy> controller;
            Outcome outcome = Installed;
            try
            {
                controller = AppUtils::SetupErrorHandling(config);
            }
            catch (const BadLexicalCast&)
            {
                outcome = BadBool;
            }
            catch (const ZevMeta::SmartEnum::ConvertionException&)
            {
                outcome = BadMode;
            }
            checks.ExpectEq(int(outcome), int(c.outcome), "outcome");
            checks.ExpectEq(ESS::g_pExceptionStackTraceHook != nullptr, outcome == Installed, "controller");
            const AppUtils::StackTraceHook* hook = AppUtils::StackTraceHookInstance();
            checks.ExpectEq(hook != nullptr, c.outcome != BadBool, "stack-trace switch recorded");
            if (hook != nullptr) checks.ExpectEq(hook->enabled, c.enabled, "stack traces enabled");
            if (outcome == Installed)
            {
                // The trace is requested directly, so the result depends on the capture mode
                // alone: with "DisableStackTraces = True" the recorded switch is off, yet this
                // exception still carries a trace.
                ESS::Exception e(L"msg", ESS_HERE);
                ESS::SetExceptionStackTrace(e);
                checks.ExpectEq(!e.StackTrace().empty(), c.traced, "an exception carries a trace");
            }
        });
    }
}

TEST(CreateRaiiWatchdog, DelayFromARawKey)
{
    const TestSupport::DeathTestFolder folder;
    TestSupport::RunInOwnProcess([&](ChildChecks& checks)
    {
        const ProgramScenario program(folder.File("keys"));
        program.Start();
        ConfigFrom(program, "Slow = 60000\nBad = x");
        checks.Expect(AppUtils::CreateRaiiWatchdog("Absent") == nullptr, "no key, no watchdog");
        // The returned watchdog is destroyed at the end of this statement, long before its 60000
        // ms are over, so the child goes on.
        checks.Expect(AppUtils::CreateRaiiWatchdog("Slow") != nullptr, "a watchdog that does not run out");
        bool refused = false;
        try
        {
            AppUtils::CreateRaiiWatchdog("Bad");
        }
        catch (const BadLexicalCast&)
        {
            refused = true;
        }
        checks.Expect(refused, "a delay that is no int");
    });

    TestSupport::ExpectDeath([&]
    {
        const ProgramScenario program(folder.File("expired"));
        program.Start();
        ConfigFrom(program, "Quick = 1");
        // Must be held in a variable: a discarded result would be destroyed at once and could not
        // run out. The wait below then keeps the process alive until the watchdog ends it after 1
        // ms.
        const auto watchdog = AppUtils::CreateRaiiWatchdog("Quick");
        TestSupport::WaitToBeEnded();
    }, SIGTERM, TestSupport::ContainsInOrder({"RaiiWatchdog, delay 1 ms for parameter Quick"}));
}
