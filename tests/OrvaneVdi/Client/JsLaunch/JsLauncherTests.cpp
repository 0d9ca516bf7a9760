// The media application launcher: the command line from the template, the
// executable's path, and the launch of media-app with its environment, its
// state reports and every way it can end. Scenarios that build the
// configuration run in a process of their own.

#include "LaunchTestKit.h"

#include "OrvaneVdi/Client/JsLaunch/JsLauncher.h"
#include "../../Common/SrvFixture.h"
#include "Platform/OsVersion.h"
#include "Support/RefuseForks.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using namespace LaunchTest;
    using OrvaneVdi::Client::ProcessState;

    // The four placeholders take their values in order: application path, log folder, port and
    // reconnect interval in milliseconds. The path stands alone in its token, so an empty value
    // removes that argument altogether.
    const std::string c_defaultTemplate =
        "{} --remote-debugging-port=8888 --start-hidden --enable-media-stream "
        "--autoplay-policy=no-user-gesture-required --no-sandbox --log-dir={} --ws-port={} --ws-reconn-interval-ms={}";
    // Counted in the log, not just searched for: a template gives this line once however many
    // placeholders are left over, and not at all when every placeholder got a value.
    const std::string c_templateError = "Placeholders without a value stay as written in the template";

    // Lets the case tables stay in UTF-8 while the launcher takes wide texts. Order and empty
    // entries are kept, which matters because values are matched to placeholders by position.
    std::vector<std::wstring> Wide(const std::vector<std::string>& texts)
    {
        std::vector<std::wstring> wide;
        for (const std::string& t : texts) wide.push_back(Utils::Utf8ToWstring(t));
        return wide;
    }

    TEST(JsLauncher, TemplateGivesTheCommandLine)
    {
        struct Case
        {
            const char* name;
            std::string argsTemplate;
            std::vector<std::string> substitutions;
            std::vector<std::string> args;
            bool templateError;
        };
        // The arguments both default cases share. They differ only in the first value: empty gives
        // exactly this list, "/opt/app" gives the same list with that path in front.
        const std::vector<std::string> defaultTail = {
            "--remote-debugging-port=8888", "--start-hidden", "--enable-media-stream",
            "--autoplay-policy=no-user-gesture-required", "--no-sandbox", "--log-dir=/d/JsLog", "--ws-port=4711",
            "--ws-reconn-interval-ms=5000"};
        std::vector<std::string> thinClient = {"/opt/app"};
        thinClient.insert(thinClient.end(), defaultTail.begin(), defaultTail.end());
        // The template is split at spaces, and empty tokens vanish. A token takes at most one
        // value: "{}-{} {}" with a and b gives "a-{}" and "b", because the second placeholder of
        // the first token stays as text and the next token takes b. Only the exact pair {} counts,
        // and an inserted value is not searched again. Values left over are dropped without an
        // error, while placeholders left over are logged as one.
        const std::vector<Case> cases = {
            {"default, no application path", c_defaultTemplate, {"", "/d/JsLog", "4711", "5000"}, defaultTail, false},
            {"default, thin client", c_defaultTemplate, {"/opt/app", "/d/JsLog", "4711", "5000"}, thinClient, false},
            {"a {} b with a value", "a {} b", {"X"}, {"a", "X", "b"}, false},
            {"a {} b with an empty value", "a {} b", {""}, {"a", "b"}, false},
            {"empty tokens between spaces", " {}  {} ", {"1", "2"}, {"1", "2"}, false},
            {"text around a placeholder", "--port={}ms", {"80"}, {"--port=80ms"}, false},
            {"braces that are no placeholder", "{ } {0} {\"k\":1} }{ {}", {"v"},
             {"{", "}", "{0}", "{\"k\":1}", "}{", "v"}, false},
            {"a value is taken literally", "--x={}", {"{}{0}%s"}, {"--x={}{0}%s"}, false},
            {"fewer placeholders than values", "{}", {"a", "b"}, {"a"}, false},
            {"more placeholders than values", "{} {} {}", {"a"}, {"a", "{}", "{}"}, true},
            {"two placeholders in one token", "{}-{} {}", {"a", "b"}, {"a-{}", "b"}, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            BridgeTest::LogJournal log;
            const OrvaneVdi::Client::ArgsResult result = OrvaneVdi::Client::ProcessSubstitutionArgs(
                log.Node(), Utils::Utf8ToWstring(c.argsTemplate), Wide(c.substitutions));
            EXPECT_EQ(result.args, Wide(c.args));
            // The joined text must describe the final arguments, after empty tokens are gone, so
            // that its numbers agree with the positions the application sees.
            EXPECT_EQ(result.joined, OrvaneVdi::Client::Join(result.args));
            EXPECT_EQ(CountEntries(log.lines, c_templateError), c.templateError ? 1u : 0u) << BridgeTest::Dump(log.lines);
        }
    }

    // Numbers start at 0 and lines are separated, not ended, by a newline, so a single argument
    // has none. An empty argument keeps its number and its line, which makes it visible in the
    // log.
    TEST(JsLauncher, JoinNumbersTheArguments)
    {
        EXPECT_EQ(OrvaneVdi::Client::Join({}), L"");
        EXPECT_EQ(OrvaneVdi::Client::Join({L"a"}), L"0: a");
        EXPECT_EQ(OrvaneVdi::Client::Join({L"a", L"", L"c d"}), L"0: a\n1: \n2: c d");
    }

    // The last text mixes a two-byte, a three-byte and a four-byte UTF-8 character. The emoji is
    // one wide character on Linux but a surrogate pair in a QString, so a conversion that copied
    // unit by unit would fail here. A null QString compares equal to an empty one, so the middle
    // entry only requires emptiness.
    TEST(JsLauncher, WideTextsBecomeQtStringsInOrder)
    {
        EXPECT_TRUE(OrvaneVdi::Client::WStringArrayToQStringList({}).isEmpty());
        EXPECT_EQ(OrvaneVdi::Client::WStringArrayToQStringList({L"a b", L"", L"\u00e9\u4e2d\U0001F600"}),
                  QStringList({QString("a b"), QString(), QString::fromUtf8("\u00e9\u4e2d\U0001F600")}));
    }

    TEST(JsLauncher, RelativePathsAreTakenFromThePluginFolder)
    {
        const fs::path dir = LaunchTest::PluginDir();
        // An absolute path comes back untouched, even with ".." inside. A relative one is appended
        // to the plug-in's folder and then normalised: "a/./b/../c" becomes a/c below it, and
        // "../../" climbs two levels above it.
        const std::vector<std::pair<fs::path, fs::path>> cases = {
            {"/usr/bin/../lib/x", "/usr/bin/../lib/x"},
            {"../../JsLauncher/launcher", dir.parent_path().parent_path() / "JsLauncher/launcher"},
            {"a/./b/../c", dir / "a/c"},
        };
        for (const auto& [path, expected] : cases)
        {
            EXPECT_EQ(OrvaneVdi::Client::MakeAbsolute(path), expected) << path;
        }
    }

    // A copy of media-app in the scenario's folder, configured by a path
    // relative to the plug-in's folder, started by a launcher whose reports
    // go to the host's journal as "state <name>".
    struct LaunchFixture
    {
        // The steps build on each other: the copy is put in place, its path relative to the
        // plug-in's folder goes into the configuration, and the record's path goes into the
        // environment. All of it must be done before Launch, since the launcher reads the
        // configuration and the child inherits the environment.
        LaunchFixture(const std::string& dirText, const std::string& extraIni, const std::string& argsTemplate)
            : dir(dirText), exe(dir / "apps/bin/media-app"), record(dir / "record")
        {
            fs::create_directories(exe.parent_path());
            fs::copy_file(LaunchTest::MediaApp(), exe);
            const std::string relative = fs::relative(exe, LaunchTest::PluginDir()).string();
            folders = std::make_unique<AppFolders>(dirText, IniLine("OrvVdiJsExe", relative) +
                                                               IniLine("OrvVdiJsArgs", argsTemplate) + extraIni);
            setenv("MEDIA_APP_RECORD", record.c_str(), 1);
        }

        void Launch(const std::vector<std::wstring>& substitutions)
        {
            // The callback keeps a pointer to the fixture, so the fixture must stay where it is
            // for as long as the launcher can report.
            launcher.Make([&](ZevLogV2::Log& log) {
                return OrvaneVdi::Client::CreateJsLauncher(
                    {log, substitutions, [this](ProcessState s) { launcher.reports.Add("state " + s.ToString()); }});
            });
        }

        // The order of the members matters. exe and record are initialised from dir, so dir comes
        // first; launcher comes last, so it is destroyed first, while the folders and the
        // configuration still exist.
        fs::path dir;
        fs::path exe;
        fs::path record;
        std::unique_ptr<AppFolders> folders;
        LauncherHost launcher;
    };

    // The order of the reports: Starting, Running when required, NotRunning,
    // each once.
    void CheckStates(ChildChecks& checks, const LauncherHost& launcher, bool runningSeen)
    {
        // To be called only after NotRunning has been waited for; before that the list may still
        // be incomplete. With runningSeen the expected list becomes Starting, Running, NotRunning.
        std::vector<std::string> expected = {"state Starting", "state NotRunning"};
        if (runningSeen) expected.insert(expected.begin() + 1, "state Running");
        std::vector<std::string> states = launcher.reports.Entries();
        // An application that ends at once may or may not have been reported as Running before its
        // end. Dropping that entry makes both outcomes pass, while the order and number of the
        // other two are still checked.
        if (!runningSeen) std::erase(states, "state Running");
        checks.ExpectEq(states, expected, "state reports");
    }

    TEST(JsLauncher, StartsTheApplicationWithItsCommandLineAndEnvironment)
    {
        LaunchTest::RunScenarios({{"media-app connects, then the server goes", [](const std::string& d, ChildChecks& checks)
        {
            // The empty first value makes its token disappear, so --log-dir is argument 0. The
            // token --extra after the last placeholder shows that the rest of the template is
            // kept.
            LaunchFixture fixture(d, "", "{} --log-dir={} --ws-port={} --ws-reconn-interval-ms={} --extra");
            // A known value set before the launch, so that the test can tell appending from
            // replacing: the child must see this folder first and the executable's folder after
            // the colon.
            setenv("LD_LIBRARY_PATH", "/opt/zev-lib", 1);
            // Held by pointer because the scenario takes the server down halfway through, which is
            // what makes the application end.
            auto server = std::make_unique<BridgeTest::SrvFixture>();
            const std::string port = std::to_string(server->WaitListening());
            const std::string logDir = (fixture.dir / "logs").string();
            fixture.Launch(Wide({"", logDir, port, "250"}));

            const StartRecord record = StartRecord::Wait(fixture.record);
            checks.ExpectEq(record.Args(),
                            std::vector<std::string>{"--log-dir=" + logDir, "--ws-port=" + port,
                                                     "--ws-reconn-interval-ms=250", "--extra"},
                            "arguments");
            // The library path is compared with the folder's canonical form, whereas the start
            // line below shows the configured path merely normalised as text.
            const std::string exeDir = fs::canonical(fixture.exe.parent_path()).string();
            checks.ExpectEq(record.Value("LD_LIBRARY_PATH"), "/opt/zev-lib:" + exeDir, "library path");
            checks.ExpectEq(record.Value("cwd"), fs::current_path().string(), "working folder inherited");
            checks.Expect(WaitEntry(server->events, "state 1") >= 0, "the application connected");
            checks.Expect(WaitEntry(fixture.launcher.reports, "state Running") >= 0, "Running reported");

            const std::string exePath = fs::path(fixture.exe).lexically_normal().string();
            // The start line is a single log entry spanning several lines, with the arguments
            // numbered as Join does it. The variable is logged both before and after the change,
            // and the pid must be the one the application recorded itself.
            for (const std::string& line : {
                     "JsLauncher start: " + exePath + "\nargs:\n0: --log-dir=" + logDir + "\n1: --ws-port=" + port +
                         "\n2: --ws-reconn-interval-ms=250\n3: --extra",
                     std::string("'LD_LIBRARY_PATH' was '/opt/zev-lib'"),
                     "'LD_LIBRARY_PATH' is /opt/zev-lib:" + exeDir,
                     "Process started, pid: " + record.Value("pid"),
                 })
            {
                checks.Expect(WaitEntry(fixture.launcher.log.lines, line) >= 0, "log line " + line);
            }

            // The server goes, the application ends with 0.
            server.reset();
            checks.Expect(WaitEntry(fixture.launcher.reports, "state NotRunning") >= 0, "NotRunning reported");
            CheckStates(checks, fixture.launcher, true);
            checks.Expect(WaitEntry(fixture.launcher.log.lines, "Child process has been unloaded. Stop the timer.") >= 0,
                          "end logged");
            // Destroying the launcher after the application's end logs this line once. The
            // scenario that destroys it while the application still runs expects none, so the line
            // tells the two situations apart.
            fixture.launcher.Destroy();
            checks.ExpectEq(CountEntries(fixture.launcher.log.lines, "Process already terminated"), 1u,
                            "destruction after the end");
        }}});
    }

    TEST(JsLauncher, EveryEndOfTheApplicationIsReportedOnce)
    {
        LaunchTest::RunScenarios({
            {"empty template: no arguments, exits at once with 1", [](const std::string& d, ChildChecks& checks)
            {
                // With an empty template the value "x" has no placeholder to go to and is dropped,
                // so the application gets no arguments at all.
                LaunchFixture fixture(d, "", "");
                fixture.Launch(Wide({"x"}));
                checks.ExpectEq(StartRecord::Wait(fixture.record).Args(), std::vector<std::string>(), "arguments");
                // The entry has to end with this text: anything behind it would be an argument.
                // The size is compared first because the subtraction that finds the start of the
                // ending would wrap around for a shorter entry.
                const std::string logged = "\nargs:\n";
                checks.Expect(WaitEntry(fixture.launcher.log.lines, [&](const std::string& e) {
                                  return e.find("JsLauncher start: ") != std::string::npos && e.size() > logged.size() &&
                                         e.compare(e.size() - logged.size(), logged.size(), logged) == 0;
                              }) >= 0,
                              "empty argument list logged:\n" + BridgeTest::Dump(fixture.launcher.log.lines));
                checks.Expect(WaitEntry(fixture.launcher.reports, "state NotRunning") >= 0, "NotRunning reported");
                CheckStates(checks, fixture.launcher, false);
            }},
            {"killed by a signal", [](const std::string& d, ChildChecks& checks)
            {
                LaunchFixture fixture(d, "", "--ws-port={}");
                BridgeTest::SrvFixture server;
                fixture.Launch(Wide({std::to_string(server.WaitListening())}));
                // Running is awaited before the kill, so that CheckStates can demand it in the
                // list afterwards.
                checks.Expect(WaitEntry(fixture.launcher.reports, "state Running") >= 0, "Running reported");
                // SIGKILL cannot be caught, so the application has no chance to say goodbye; the
                // launcher has to notice the end of the process by itself.
                kill(StartRecord::Wait(fixture.record).Pid(), SIGKILL);
                checks.Expect(WaitEntry(fixture.launcher.reports, "state NotRunning") >= 0, "NotRunning reported");
                CheckStates(checks, fixture.launcher, true);
            }},
            {"destroying the launcher leaves the application running", [](const std::string& d, ChildChecks& checks)
            {
                LaunchFixture fixture(d, "", "--ws-port={}");
                auto server = std::make_unique<BridgeTest::SrvFixture>();
                fixture.Launch(Wide({std::to_string(server->WaitListening())}));
                checks.Expect(WaitEntry(fixture.launcher.reports, "state Running") >= 0, "Running reported");
                checks.Expect(WaitEntry(server->events, "state 1") >= 0, "connected");
                fixture.launcher.Destroy();
                const int pid = StartRecord::Wait(fixture.record).Pid();
                // Signal 0 delivers nothing and only asks whether the process exists. That also
                // holds for a child that has ended but was not yet waited for, so the connection
                // is checked as well.
                checks.Expect(kill(pid, 0) == 0, "still running");
                checks.Expect(server->Connected(), "still connected");
                checks.ExpectEq(CountEntries(fixture.launcher.log.lines, "Process already terminated"), 0u,
                                "no end logged");
                // Nothing else ends the application once its launcher is gone. Taking the server
                // down lets it finish, and waiting for that keeps it from outliving the scenario.
                server.reset();
                checks.Expect(LaunchTest::WaitProcessGone(pid), "ends when the server goes");
            }},
        });
    }

    TEST(JsLauncher, ExecutableThatCannotBeFoundStartsNothing)
    {
        struct Case
        {
            const char* name;
            std::string ini;
            std::string line;
        };
        const std::vector<Case> cases = {
            {"missing file", IniLine("OrvVdiJsExe", "/nonexistent/launcher"),
             "Unable to find JsLauncher executable: /nonexistent/launcher"},
            {"empty option", IniLine("OrvVdiJsExe", ""), "Unable to find JsLauncher executable: "},
            {"thin client, Electron missing", IniLine("OrvVdiElectronExe", "/nonexistent/electron"),
             "Unable to find JsLauncher executable: /nonexistent/electron"},
        };
        std::vector<LaunchTest::Scenario> scenarios;
        for (const Case& c : cases)
        {
            // The scenario holds its own copy of the case, as it runs only after this loop is
            // over.
            scenarios.push_back({c.name, [c](const std::string& d, ChildChecks& checks)
            {
                const AppFolders folders(d, c.ini);
                Platform::OsVersionInfo thin;
                thin.type = Platform::OsVersionInfo::TypeDellThinOs;
                std::unique_ptr<Platform::OsVersionOverride> os;
                // A case that sets the Electron option runs as a thin client; the others leave the
                // pointer null and see the real system. The override has to be in place before the
                // launcher is created and lives until the scenario ends.
                if (c.ini.rfind("OrvVdiElectronExe", 0) == 0) os = std::make_unique<Platform::OsVersionOverride>(thin);
                LauncherHost launcher;
                launcher.Make([&](ZevLogV2::Log& log) {
                    return OrvaneVdi::Client::CreateJsLauncher(
                        {log, {L"1"}, [&](ProcessState s) { launcher.reports.Add("state " + s.ToString()); }});
                });
                // The ending is compared, not just any part of the entry. For the empty option the
                // expected line stops after the colon and space, and a plain search would accept a
                // line that names some path there.
                checks.Expect(WaitEntry(launcher.log.lines, [&](const std::string& e) {
                                  return e.size() >= c.line.size() &&
                                         e.compare(e.size() - c.line.size(), c.line.size(), c.line) == 0;
                              }) >= 0,
                              "warning " + c.line);
                // An empty job on the host's thread: a report already queued there arrives before
                // the count is taken.
                launcher.host.Run([] {});
                checks.ExpectEq(launcher.reports.Size(), 0u, "no report");
                // "Process " covers both a successful and a failed start. The count must come
                // before Destroy, which logs "Process already terminated" and would be counted
                // too.
                checks.ExpectEq(CountEntries(launcher.log.lines, "Process "), 0u, "nothing started");
                launcher.Destroy();
                checks.ExpectEq(CountEntries(launcher.log.lines, "Process already terminated"), 1u, "destruction");
            }});
        }
        LaunchTest::RunScenarios(scenarios);
    }

    // A launcher whose executable is there but cannot run the application.
    // When the system starts no process, the start fails: one error line,
    // no report, and the launcher stays idle in NotRunning. A file that
    // cannot be executed still gives a process (it ends at once), so it is
    // started and reported ended like any application that ends.
    TEST(JsLauncher, AnExecutableThatCannotRunIsNotStartedOrEndsAtOnce)
    {
        struct Case
        {
            const char* name;
            bool refuseForks;
            bool executable;
        };
        const std::vector<Case> cases = {
            {"the system starts no process", true, true},
            {"a file that cannot be executed", false, false},
        };
        std::vector<LaunchTest::Scenario> scenarios;
        for (const Case& c : cases)
        {
            scenarios.push_back({c.name, [c](const std::string& d, ChildChecks& checks)
            {
                LaunchFixture fixture(d, "", "--ws-port={}");
                // Taking away the execute permission comes after the fixture's copy, since copying
                // the file brings its original permissions along.
                if (!c.executable) fs::permissions(fixture.exe, fs::owner_read | fs::owner_write | fs::group_read);
                if (c.refuseForks)
                {
                    int filterError = 0;
                    // The filter applies to the thread that calls it, so it is set on the host's
                    // thread and before the launch. errno belongs to a thread as well and
                    // therefore has to be read in the same job.
                    fixture.launcher.host.Run(
                        [&] { filterError = TestSupport::RefuseForksOnThisThread() ? 0 : errno; });
                    checks.ExpectEq(filterError, 0, std::string("no fork filter: ") + std::strerror(filterError));
                }
                fixture.Launch(Wide({"1"}));
                const TestSupport::Journal& lines = fixture.launcher.log.lines;
                const std::string exePath = fs::path(fixture.exe).lexically_normal().string();
                checks.Expect(WaitEntry(lines, "T.JsLauncher|Info|JsLauncher start: " + exePath + "\n") >= 0,
                              "the start logged:\n" + BridgeTest::Dump(lines));
                if (c.refuseForks)
                {
                    // Exactly one process line, and the last entry is the failure: together they
                    // rule out a "Process started" line and anything logged after the error.
                    checks.ExpectEq(CountEntries(lines, "|Process "), 1u, "start lines");
                    checks.ExpectEq(lines.Entries().back(), std::string("T.JsLauncher|Error|Process NOT started"),
                                    "the last line");
                    checks.ExpectEq(CountEntries(lines, "|State: "), 0u, "state changes");
                    fixture.launcher.host.Run([] {});
                    checks.ExpectEq(fixture.launcher.reports.Size(), 0u, "reports");
                }
                else
                {
                    // The fork succeeds here and only the execution fails, so there is a pid to
                    // log, and the end is reported as usual. Whether Running comes in between is
                    // left open.
                    checks.Expect(WaitEntry(lines, "T.JsLauncher|Info|Process started, pid: ") >= 0, "started");
                    checks.Expect(WaitEntry(fixture.launcher.reports, "state NotRunning") >= 0, "NotRunning reported");
                    CheckStates(checks, fixture.launcher, false);
                    checks.ExpectEq(CountEntries(lines, "Process NOT started"), 0u, "failed starts");
                }
                // media-app would have left its record file behind, so a missing file shows that
                // its code ran in neither case.
                checks.Expect(!fs::exists(fixture.record), "media-app ran");
                fixture.launcher.Destroy();
                checks.ExpectEq(CountEntries(lines, "T.JsLauncher|Warning|Process already terminated"), 1u,
                                "destruction");
            }});
        }
        LaunchTest::RunScenarios(scenarios);
    }

    TEST(JsLauncher, ThinClientStartsElectronFromTheCurrentFolder)
    {
        LaunchTest::RunScenarios({{"relative Electron path", [](const std::string& d, ChildChecks& checks)
        {
            // The copy lies at apps/bin/media-app below the scenario's folder. With apps as the
            // working folder, the option "bin/media-app" names that same file.
            LaunchFixture fixture(d, IniLine("OrvVdiElectronExe", "bin/media-app"), "--ws-port={}");
            setenv("MEDIA_APP_WAIT_MS", "0", 1);
            // The plug-in's own executable option names nothing that exists.
            fs::current_path(fixture.exe.parent_path().parent_path());
            // The override must exist before Launch, as it is what makes the launcher choose the
            // Electron option.
            Platform::OsVersionInfo thin;
            thin.type = Platform::OsVersionInfo::TypeDellThinOs;
            const Platform::OsVersionOverride os(thin);
            fixture.Launch(Wide({"1"}));
            const StartRecord record = StartRecord::Wait(fixture.record);
            checks.ExpectEq(record.Value("cwd"), fixture.exe.parent_path().parent_path().string(), "started");
            // The path is logged as configured, still relative, unlike the plug-in's own
            // executable, whose path is made absolute from the plug-in's folder.
            checks.Expect(WaitEntry(fixture.launcher.log.lines, "JsLauncher start: bin/media-app\n") >= 0,
                          "the configured path unchanged");
        }}});
    }
}
