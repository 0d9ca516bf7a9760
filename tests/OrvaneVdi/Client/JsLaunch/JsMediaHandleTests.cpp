// The media application handle: the default command line with its four
// values, the media log folder and its cut before every launch, the thin
// client's application folder, and the one error report when the
// application goes. Each scenario builds the configuration and the
// application set-up, so each runs in a process of its own.

#include "LaunchTestKit.h"

#include "OrvaneVdi/Client/JsLaunch/JsMediaHandle.h"
#include "../../Common/SrvFixture.h"
#include "Platform/OsVersion.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
    using namespace LaunchTest;

    // MakeHandle puts "error " in front of the report text, so this is the whole journal entry.
    // The last check of the first test compares it for equality.
    const std::string c_terminated = "error JsLauncher process has been unexpectedly terminated";

    // A handle whose error reports go to the host's journal as "error <text>".
    void MakeHandle(LauncherHost& host, int port)
    {
        // The factory holds port by reference, so it must have run before MakeHandle returns. The
        // report callback keeps just the host, which must outlive the handle that calls it.
        host.Make([&host, port](ZevLogV2::Log& log) {
            return OrvaneVdi::Client::CreateJsMediaHandle(
                {log, port, [&host](const std::wstring& text) { host.reports.Add("error " + Utils::WstringToUtf8(text)); }});
        });
    }

    // The numbers come as text, since the arguments are compared as strings, in this exact order.
    std::vector<std::string> DefaultArgs(const std::string& logDir, const std::string& port, const std::string& reconn)
    {
        // An empty logDir still gives the argument "--log-dir=" with nothing after the sign; the
        // cases without a log folder expect just that.
        return {"--remote-debugging-port=8888", "--start-hidden", "--enable-media-stream",
                "--autoplay-policy=no-user-gesture-required", "--no-sandbox", "--log-dir=" + logDir,
                "--ws-port=" + port, "--ws-reconn-interval-ms=" + reconn};
    }

    TEST(JsMediaHandle, DefaultLauncherPathAndCommandLine)
    {
        // The build puts a copy of media-app at the default "../../JsLauncher/launcher"
        // from the test program's folder.
        LaunchTest::RunScenarios({{"default executable, logging to a file", [](const std::string& d, ChildChecks& checks)
        {
            // No executable is named here, so the default path is used. The interval of 250
            // differs from the 5000 that the other tests see without this option, which shows that
            // the value comes from the configuration.
            const AppFolders folders(d, "OrvVdiJsReconnIntervalMs = 250\n");
            // A child process gets its environment when it starts, so the variable must be set
            // before the handle is made.
            setenv("MEDIA_APP_RECORD", (folders.dir / "record").c_str(), 1);
            // Held by pointer so that the scenario can take the server down while the handle lives
            // on. It must be listening before the launch, because its port goes into the command
            // line.
            auto server = std::make_unique<BridgeTest::SrvFixture>();
            const int port = server->WaitListening();
            LauncherHost handle;
            MakeHandle(handle, port);

            // The folder does not exist yet: the joined path.
            const std::string logDir = (folders.DataPath() / "../JsLog").string();
            checks.ExpectEq(StartRecord::Wait(folders.dir / "record").Args(),
                            DefaultArgs(logDir, std::to_string(port), "250"), "arguments");
            checks.Expect(WaitEntry(server->events, "state 1") >= 0, "the application connected");
            // The folder is missing, and the logged result for that is -1. Compare the cut by
            // count below, where the result 4 matches four removed files.
            checks.Expect(WaitEntry(handle.log.lines, "Clean path '" + logDir + "' result: -1") >= 0,
                          "cleaning logged");

            // Losing the server is the event that the application does not survive here. The
            // handle was not asked to stop, so this end must be reported as unexpected.
            server.reset();
            checks.Expect(WaitEntry(handle.reports, c_terminated) >= 0, "error reported");
            checks.Expect(WaitEntry(handle.log.lines, "JsLauncher process has been shutdown") >= 0, "end logged");
            // The empty task gives the host a turn before the journal is compared, so that a
            // second report waiting there would show up.
            handle.host.Run([] {});
            checks.ExpectEq(handle.reports.Entries(), std::vector<std::string>{c_terminated}, "one report");
        }}});
    }

    TEST(JsMediaHandle, LogFolderSubstitution)
    {
        struct Case
        {
            const char* name;
            std::string ini;
            // Whether JsLog exists beside the data folder before the launch. It is also made for
            // the two cases that expect no folder, so an existing folder is shown not to be used
            // there.
            bool makeFolder;
            // The expected folder from the data folder; empty: none.
            std::string expected;
        };
        // The words "canonical", "joined" and "no disk" are marks that the scenario translates;
        // other text is a path below the data folder. The disk limit of 2000000000 MB is about 2
        // PB, more than a test machine has free, yet the number still fits a signed 32-bit
        // integer.
        const std::vector<Case> cases = {
            {"existing folder: canonical", "", true, "canonical"},
            {"missing folder: as joined", "", false, "joined"},
            {"configured subfolder", IniLine("OrvVdiJsMediaLogFolder", "media/logs"), false, "media/logs"},
            {"empty option: none", IniLine("OrvVdiJsMediaLogFolder", ""), true, ""},
            {"no log file for lack of disk: none", "MinDiskSpaceToLogMb = 2000000000\n", true, "no disk"},
        };
        std::vector<LaunchTest::Scenario> scenarios;
        for (const Case& c : cases)
        {
            scenarios.push_back({c.name, [c](const std::string& d, ChildChecks& checks)
            {
                const AppFolders folders(d, IniLine("OrvVdiJsExe", LaunchTest::MediaApp()) + c.ini);
                // The same place as the joined path, but without the "..". With a data folder
                // /t/data, the canonical form is /t/JsLog and the joined one /t/data/../JsLog, so
                // the string comparison tells the two apart.
                const fs::path jsLog = folders.DataPath().parent_path() / "JsLog";
                if (c.makeFolder) fs::create_directories(jsLog);
                // The log set-up made the plug-in's log folder, whose disk is measured.
                fs::create_directories(folders.DataPath() / "Logs");
                // Stays empty both for the empty option and for "no disk".
                std::string expected;
                if (c.expected == "canonical") expected = jsLog.string();
                else if (c.expected == "joined") expected = (folders.DataPath() / "../JsLog").string();
                else if (!c.expected.empty() && c.expected != "no disk") expected = (folders.DataPath() / c.expected).string();
                checks.ExpectEq(OrvaneVdi::Client::GetJsLogDir().string(), expected, "media log folder");

                // The application gets it (port 1: nobody listens; it ends soon).
                setenv("MEDIA_APP_RECORD", (folders.dir / "record").c_str(), 1);
                setenv("MEDIA_APP_WAIT_MS", "0", 1);
                LauncherHost handle;
                MakeHandle(handle, 1);
                // The same folder is now checked as the application receives it. 5000 is the
                // interval when the configuration does not set one.
                checks.ExpectEq(StartRecord::Wait(folders.dir / "record").Args(), DefaultArgs(expected, "1", "5000"),
                                "arguments");
                checks.Expect(WaitEntry(handle.reports, c_terminated) >= 0, "error reported");
            }});
        }
        LaunchTest::RunScenarios(scenarios);
    }

    // Files of the media log folder, each with its modification time.
    struct LogFile
    {
        std::string name;
        std::uintmax_t size;
        // Set explicitly, because files made in quick succession would have nearly equal times and
        // the cut goes by age.
        std::time_t mtime;
    };

    // Files already in the folder stay, so a second call adds to what a launch has left.
    void MakeFiles(const fs::path& dir, const std::vector<LogFile>& files)
    {
        fs::create_directories(dir);
        for (const LogFile& f : files)
        {
            // resize_file needs an existing file, so an empty one is made first. The time is set
            // last, since changing the size would update it again.
            Utils::StringToFile((dir / f.name).string(), "");
            fs::resize_file(dir / f.name, f.size);     // sparse: no disk used
            fs::last_write_time(dir / f.name, f.mtime);
        }
    }

    // A directory iterator gives no particular order; sorting makes the result comparable with an
    // expected list.
    std::vector<std::string> Names(const fs::path& dir)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // n files "<prefix>NN.log" of `size` bytes, modified at base + NN seconds.
    std::vector<LogFile> Series(const std::string& prefix, int from, int count, std::uintmax_t size)
    {
        // One base for all series, so a higher number means a newer file across prefixes too: c20
        // is seven seconds newer than a13.
        const std::time_t base = 1700000000;
        std::vector<LogFile> files;
        for (int i = from; i < from + count; ++i)
        {
            // Two digits make the order by name equal the order by age, as long as the numbers
            // stay below 100.
            const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
            files.push_back({prefix + number + ".log", size, base + i});
        }
        return files;
    }

    std::vector<std::string> NamesOf(const std::vector<LogFile>& files)
    {
        std::vector<std::string> names;
        for (const LogFile& f : files) names.push_back(f.name);
        return names;
    }

    TEST(JsMediaHandle, EveryLaunchCutsTheLogFolder)
    {
        LaunchTest::RunScenarios({
            {"by count, twice in a row", [](const std::string& d, ChildChecks& checks)
            {
                // No executable: the cut happens all the same, and no error report comes.
                const AppFolders folders(d, IniLine("OrvVdiJsExe", "/nonexistent/launcher"));
                const fs::path jsLog = folders.DataPath().parent_path() / "JsLog";
                std::vector<LogFile> files = Series("a", 0, 14, 1024);
                // Both text files are as old as a00 and would be among the first to go if they
                // counted. They must survive, and log.txt shows that "log" in the name is not
                // enough.
                files.push_back({"notes.txt", 1024, 1700000000});
                files.push_back({"log.txt", 1024, 1700000000});
                MakeFiles(jsLog, files);

                LauncherHost handle;
                MakeHandle(handle, 1);
                // Of the 14 files a00 to a13 the ten newest remain, so a00 to a03 go.
                std::vector<std::string> expected = NamesOf(Series("a", 4, 10, 1024));
                expected.insert(expected.end(), {"log.txt", "notes.txt"});
                std::sort(expected.begin(), expected.end());
                // The folder is read without waiting, so the cut has to be finished when
                // MakeHandle returns.
                checks.ExpectEq(Names(jsLog), expected, "first launch");
                checks.Expect(WaitEntry(handle.log.lines, "Clean path '" + jsLog.string() + "' result: 4") >= 0,
                              "result logged");

                // Ten old files and five newer ones make 15, so the next launch removes the five
                // oldest, a04 to a08, and keeps a09 to a13 with c20 to c24.
                MakeFiles(jsLog, Series("c", 20, 5, 1024));
                handle.Destroy();
                MakeHandle(handle, 1);
                expected = NamesOf(Series("a", 9, 5, 1024));
                const std::vector<std::string> newer = NamesOf(Series("c", 20, 5, 1024));
                expected.insert(expected.end(), newer.begin(), newer.end());
                expected.insert(expected.end(), {"log.txt", "notes.txt"});
                std::sort(expected.begin(), expected.end());
                checks.ExpectEq(Names(jsLog), expected, "second launch");

                handle.host.Run([] {});
                checks.ExpectEq(handle.reports.Size(), 0u, "no error report without a process");
            }},
            {"by size", [](const std::string& d, ChildChecks& checks)
            {
                const AppFolders folders(d, IniLine("OrvVdiJsExe", "/nonexistent/launcher"));
                const fs::path jsLog = folders.DataPath().parent_path() / "JsLog";
                // Eight files are under the limit of ten, so size alone decides. Three files of 6
                // MB make 18 MB and remain; a fourth would make 24 MB and is already too much.
                MakeFiles(jsLog, Series("a", 0, 8, 6u << 20));
                LauncherHost handle;
                MakeHandle(handle, 1);
                checks.ExpectEq(Names(jsLog), NamesOf(Series("a", 5, 3, 6u << 20)), "18 MB of the newest remain");
            }},
        });
    }

    TEST(JsMediaHandle, ThinClientGivesTheApplicationFolder)
    {
        struct Case
        {
            const char* name;
            bool setApp;
            bool makeApp;
        };
        const std::vector<Case> cases = {
            {"existing folder: canonical", true, true},
            {"missing folder: made absolute and normal only", true, false},
            {"empty option: no application argument", false, false},
        };
        std::vector<LaunchTest::Scenario> scenarios;
        for (const Case& c : cases)
        {
            scenarios.push_back({c.name, [c](const std::string& d, ChildChecks& checks)
            {
                // The configured folder; when it exists it is a link, which the
                // canonical form resolves.
                const fs::path configured = fs::path(d) / "JsLauncher/resources/app";
                // The path expected on the command line: the target of the link when the folder
                // exists, otherwise the configured path itself, without the "./" detour.
                const fs::path app = c.makeApp ? fs::path(d) / "real-app" : configured;
                if (c.makeApp)
                {
                    fs::create_directories(app);
                    // Making a link does not create its parent folders, so they must be there
                    // first.
                    fs::create_directories(configured.parent_path());
                    fs::create_directory_symlink(app, configured);
                }
                // Relative to the plug-in's folder, through a detour that the
                // canonical form removes.
                const std::string relative = fs::relative(fs::path(d), LaunchTest::PluginDir()).string() +
                                             "/JsLauncher/./resources/app";
                // In this test the executable is named by OrvVdiElectronExe, not by OrvVdiJsExe as
                // in the tests above.
                const AppFolders folders(d, IniLine("OrvVdiElectronExe", LaunchTest::MediaApp()) +
                                                IniLine("OrvVdiJsApp", c.setApp ? relative : ""));
                Platform::OsVersionInfo thin;
                thin.type = Platform::OsVersionInfo::TypeDellThinOs;
                // Must be in place before the launch. Being declared ahead of the handle, it is
                // also destroyed after it.
                const Platform::OsVersionOverride os(thin);
                setenv("MEDIA_APP_RECORD", (folders.dir / "record").c_str(), 1);
                setenv("MEDIA_APP_WAIT_MS", "0", 1);
                LauncherHost handle;
                MakeHandle(handle, 1);
                // The log folder is taken from the function itself, as its value is checked in
                // LogFolderSubstitution; this test is about the application folder.
                std::vector<std::string> expected =
                    DefaultArgs(OrvaneVdi::Client::GetJsLogDir().string(), "1", "5000");
                // The application folder comes ahead of the switches, as the first argument; with
                // the empty option the list is the plain default one.
                if (c.setApp) expected.insert(expected.begin(), app.string());
                checks.ExpectEq(StartRecord::Wait(folders.dir / "record").Args(), expected, "arguments");
            }});
        }
        LaunchTest::RunScenarios(scenarios);
    }
}
