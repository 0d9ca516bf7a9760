// The plug-in itself, loaded by the remote-desktop client stand-in (vc-host)
// from a temporary tree that holds it and its config.ini, one vc-host process
// per scenario: the entry points' answers, the start-up in its order, the
// configured entry, the shut-down on the disconnected event or at the host's
// exit, the local media application's launch and relaunch, and failures that
// must never end the host.

#include "CrashReportFiles.h"
#include "PluginTree.h"
#include "Support/ChildProcess.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <map>
#include <sstream>

namespace
{
    namespace fs = std::filesystem;

    using PluginScenarioTest::Tree;

    // The configuration line that makes media-app the local media application.
    std::string MediaAppConfig()
    {
        return std::string("OrvVdiJsExe = ") + MEDIA_APP_EXE + "\n";
    }

    class VcHost
    {
    public:
        // The plug-in's data folder (logs, crash reports) lies under the home
        // folder: each scenario gets the tree as its own.
        // `env` is set for vc-host and what the plug-in starts (the media
        // application). Its standard error joins the output's lines.
        VcHost(const Tree& tree, std::vector<std::string> extra,
               const std::vector<std::pair<std::string, std::string>>& env = {})
            : process(
                  [&]
                  {
                      std::vector<std::string> argv{VC_HOST_EXE, "--plugin", tree.Plugin().string()};
                      argv.insert(argv.end(), extra.begin(), extra.end());
                      return argv;
                  }(),
                  {[&]
                   {
                       std::vector<std::pair<std::string, std::string>> all{
                           {"HOME", tree.Dir().string()}, {"XDG_DATA_HOME", (tree.Dir() / "data").string()}};
                       all.insert(all.end(), env.begin(), env.end());
                       return all;
                   }(),
                   true})
        {
        }

        bool Command(const std::string& command)
        {
            process.WriteLine(command);
            return process.WaitForLine("vc-host ok " + command).has_value();
        }

        // Every line in order, each found after the previous one.
        void ExpectInOrder(const std::vector<std::string>& parts)
        {
            for (const std::string& part : parts)
            {
                ASSERT_TRUE(WaitForPart(part)) << "missing, in order: " << part;
            }
        }

        bool WaitForPart(const std::string& part) { return WaitForLineWith(part).has_value(); }

        // The next line that holds `part`; empty when none came.
        std::optional<std::string> WaitForLineWith(const std::string& part)
        {
            return process.WaitForLine(TestSupport::Contains(part), part);
        }

        // How many lines read so far hold `part`.
        std::size_t CountLines(const std::string& part) const
        {
            return process.CountLines(TestSupport::Contains(part));
        }

        TestSupport::ChildProcess process;
    };
}

TEST(PluginScenario, TablesThatFailTheCheckAnswerFalseAndStartNothing)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> args;
        std::string entryLine;
    };
    const std::vector<Case> cases = {
        {"cbSize 39", {"--cbsize", "39"}, "vc-host entry VirtualChannelEntry returned 0"},
        {"no Write", {"--null", "write"}, "vc-host entry VirtualChannelEntry returned 0"},
        {"no Close", {"--null", "close"}, "vc-host entry VirtualChannelEntry returned 0"},
        {"ex without a handle", {"--form", "ex", "--null-handle"}, "vc-host entry VirtualChannelEntryEx returned 0"},
        {"ex, cbSize 39", {"--form", "ex", "--cbsize", "39"}, "vc-host entry VirtualChannelEntryEx returned 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tree tree("");
        VcHost host(tree, c.args);
        EXPECT_TRUE(host.process.WaitForLine(c.entryLine));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
        // Nothing was started: no report folder, no log folder next to the plug-in.
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.Dir()), fs::directory_iterator()), 2);
    }
}

namespace
{
    // The text of every file under folder.
    std::string TextUnder(const fs::path& folder)
    {
        std::string all;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            if (!it->is_regular_file()) continue;
            std::ifstream in(it->path(), std::ios::binary);
            all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

    // The names in a folder, sorted.
    std::vector<std::string> NamesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
}

// A host that refuses the channel's registration: the entry answers FALSE
// after the driver's two lines, and nothing else starts. The configuration
// is not read: one that cannot be read would stop the start-up with its own
// line, and one that logs to the standard output and names the media
// application would show the log there and launch it. Logging keeps its
// start-up file in the temporary folder; no folder is made beside the
// plug-in or in the data folder and no server listens. The host lives on.
TEST(PluginScenario, ARefusedChannelRegistrationAnswersFalseAndStartsNothing)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string config;
        std::string entryLine;
    };
    const std::vector<Case> cases = {
        {{"--fail-init", "5"}, "LogToCout = false\n", "vc-host entry VirtualChannelEntry returned 0"},
        {{"--form", "ex", "--fail-init", "5"}, MediaAppConfig(), "vc-host entry VirtualChannelEntryEx returned 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entryLine);
        Tree tree(c.config);
        const fs::path tmp = tree.Dir() / "tmp";
        fs::create_directories(tmp);
        const fs::path record = tree.Dir() / "media-app.record";
        VcHost host(tree, c.args, {{"TMPDIR", tmp.string()}, {"MEDIA_APP_RECORD", record.string()}});
        ASSERT_TRUE(host.process.WaitForLine(c.entryLine));
        ASSERT_TRUE(host.Command("connect"));
        ASSERT_TRUE(host.Command("disconnect"));
        host.process.WriteLine("exit");
        EXPECT_EQ(host.process.WaitExit(), 0) << "the entry's answer";
        EXPECT_EQ(host.CountLines("Start-up failed"), 0u) << "the configuration was read";
        EXPECT_EQ(host.CountLines("InitializeDriver"), 0u) << "the log was set up from the configuration";

        const std::string log = TextUnder(tmp);
        const std::vector<std::string> lines = {
            "InitializeDriver entered",
            "InitDriverInstance cannot create Core: CreateDriver VirtualChannelInit 'TxKoVCh' failed: 5",
            "InitializeDriver, failed"};
        std::size_t at = 0;
        for (const std::string& line : lines)
        {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << "missing, in order: " << line << "\n" << log;
        }
        for (const char* later :
             {"StartUp done", "Clean path", "Log instantiated", "going to exec", "Start listening", "ConnectionEventProc"})
        {
            EXPECT_EQ(log.find(later), std::string::npos) << later << "\n" << log;
        }
        EXPECT_EQ(NamesIn(tree.Dir()), (std::vector<std::string>{"config.ini", "libZevVMwarePlugin.so", "tmp"}));
        EXPECT_FALSE(fs::exists(record)) << "the media application started";
    }
}

TEST(PluginScenario, StartUpRunsInItsOrderAndTheDummiEntryKeepsNoClient)
{
    Tree tree("OrvVmwareEntry = Dummi\n");
    VcHost host(tree, {"--form", "ex", "--cbsize", "48"});
    host.ExpectInOrder({"Entry check: ok, ex has magic number '0x46524450' that is expected",
                        "InitializeDriver entered",
                        "CreateDriver VirtualChannelInit 'TxKoVCh' OK",
                        "CreateDriver, StartUp done for ZEV VMware plugin",
                        "Clean path '",
                        "CreateDriver, Config instantiated.",
                        "CreateDriver, Log instantiated.",
                        "CreateDriver, Driver accessible.",
                        "Hello world from the plugin",
                        "going to exec 'Dummi' entry",
                        "vc-host entry VirtualChannelEntryEx returned 1"});
    ASSERT_TRUE(host.Command("disconnect"));
    host.process.WriteLine("disconnect");
    host.ExpectInOrder({"multiple clear", "vc-host ok disconnect"});
    host.process.WriteLine("exit 0");
    EXPECT_EQ(host.process.WaitExit(), 0);
}

// An entry name that is unknown, or names an entry this library cannot run,
// keeps nothing, as "Dummi" does: one line names it, the channel is
// registered and opens, no client runs and no media application starts.
// "TranspBridge" has a starter, which reports that it is not implemented.
TEST(PluginScenario, EntryChoicesThatCannotRunKeepNothing)
{
    struct Case
    {
        std::string entry;
        std::string why;
        std::size_t started;  // "going to exec" lines
    };
    const std::vector<Case> cases = {
        {"default", "Entry 'default' is unknown, no entry runs", 0},
        {"Nonsense", "Entry 'Nonsense' is unknown, no entry runs", 0},
        {"QtTest", "Entry 'QtTest' cannot run in this library, no entry runs", 0},
        {"TranspBridge", "Unimplemented!", 1},
        {"WebRTC", "Entry 'WebRTC' cannot run in this library, no entry runs", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        Tree tree(MediaAppConfig() + "OrvVmwareEntry = " + c.entry + "\n");
        VcHost host(tree, {}, {{"MEDIA_APP_RECORD", (tree.Dir() / "media-app.record").string()}});
        host.ExpectInOrder({c.why, "vc-host entry VirtualChannelEntry returned 1"});
        ASSERT_TRUE(host.Command("connect"));
        ASSERT_TRUE(host.Command("disconnect"));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
        EXPECT_EQ(host.CountLines(c.why), 1u);
        EXPECT_EQ(host.CountLines("going to exec"), c.started);
        EXPECT_EQ(host.CountLines("going to exec '" + c.entry + "' entry"), c.started);
        EXPECT_EQ(host.CountLines("Start listening on"), 0u);
        EXPECT_FALSE(fs::exists(tree.Dir() / "media-app.record")) << "the media application started";
    }
}

// Configuration values that cannot be used are refused with a line that
// names them; start-up goes on and the client runs on its usual channel.
TEST(PluginScenario, ConfigurationValuesThatCannotBeUsedAreRefusedAndTheClientRuns)
{
    struct Case
    {
        std::string config;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"VMwareModuleShowConsole = maybe", "VMwareModuleShowConsole 'maybe' is not a boolean, read as false"},
        {"VMwareModuleShowConsole = \"\"", "VMwareModuleShowConsole '' is not a boolean, read as false"},
        {"OrvVdiCliTcpServer = 127.0.0.1:70000", "OrvVdiCliTcpServer '127.0.0.1:70000' refused"},
        {"OrvVdiCliTcpServer = :5000", "OrvVdiCliTcpServer ':5000' refused"},
        {"OrvVdiCliTcpServer = 127.0.0.1:-1", "OrvVdiCliTcpServer '127.0.0.1:-1' refused"},
        {"OrvVdiCliTcpServer = desktop", "OrvVdiCliTcpServer 'desktop' refused"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config);
        Tree tree(c.config + "\n");
        VcHost host(tree, {});
        // The server's report may come before or after the entry's answer.
        host.ExpectInOrder({c.refusal, "Start listening on"});
        ASSERT_TRUE(host.Command("connect"));
        ASSERT_TRUE(host.Command("disconnect"));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
        EXPECT_EQ(host.CountLines("vc-host entry VirtualChannelEntry returned 1"), 1u);
        EXPECT_EQ(host.CountLines("Press any key for exit"), 0u);
    }
}

// The disconnected event ends the client (its manager first) and the objects
// made before it, from the entering thread or, a host breaking the rules,
// from another one; a second one destroys nothing more, and the channel
// opens again without a client.
TEST(PluginScenario, ADisconnectEndsTheClientOnceFromEitherThread)
{
    struct Case
    {
        std::string command;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"disconnect", {"ConnectionEventProc Disconnected", "VDI leg:"}},
        {"disconnect-thread",
         {"ConnectionEventProc Disconnected",
          "Clear on another thread than the one that entered the plug-in, 3 obj destroyed here", "VDI leg:"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        Tree tree("");
        VcHost host(tree, {});
        host.ExpectInOrder({"going to exec 'Default' entry", "Start listening on"});
        ASSERT_TRUE(host.Command("connect"));
        host.process.WriteLine(c.command);
        std::vector<std::string> lines = c.lines;
        lines.push_back("vc-host ok " + c.command);
        host.ExpectInOrder(lines);
        host.process.WriteLine("disconnect");
        host.ExpectInOrder({"multiple clear", "vc-host ok disconnect"});
        host.process.WriteLine("connect");
        host.ExpectInOrder({"ConnectionEventProc VirtualChannelOpen 'TxKoVCh' OK, server: desktop-peer",
                            "Connection happened before listener connected", "vc-host ok connect"});
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
        EXPECT_EQ(host.CountLines("DriverCore delayed cleanup"), 0u);
    }
}

// The host ends without a disconnection, having unloaded the library or not,
// while the channel carries messages or not: the driver destroys the client
// objects at exit and the process ends with the entry's answer, not by a
// signal or a failed check.
TEST(PluginScenario, TheHostEndsWithoutADisconnection)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> commands;
    };
    std::vector<std::string> flow = {"connect", "chunks 7"};
    for (int i = 0; i < 40; ++i) flow.push_back("send not a session packet " + std::to_string(i));
    std::vector<std::string> flowAndUnload = flow;
    flowAndUnload.push_back("unload");
    flowAndUnload.insert(flowAndUnload.end(), flow.begin() + 1, flow.end());
    const std::vector<Case> cases = {
        {"exit at once", {}},
        {"unload, then exit", {"unload"}},
        {"unload while messages flow", flowAndUnload},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tree tree("");
        VcHost host(tree, {});
        host.ExpectInOrder({"going to exec 'Default' entry", "Start listening on"});
        for (const std::string& command : c.commands) host.process.WriteLine(command);
        host.process.WriteLine("exit");
        host.ExpectInOrder({"DriverCore delayed cleanup for 3 obj:"});
        EXPECT_EQ(host.process.WaitExit(), 1);
        EXPECT_EQ(host.CountLines("vc-host error"), 0u);
    }
}

// A "config.ini" that cannot be read stops start-up: the entry answers FALSE,
// the reason is on the standard error stream and in a log file of the data
// folder (not only in the temporary folder), and the host runs on.
TEST(PluginScenario, AStartUpFailureSaysWhyAndLeavesTheHostRunning)
{
    Tree tree("LogToCout = false\n");
    VcHost host(tree, {});
    host.ExpectInOrder({"Start-up failed: Duplicate item LogToCout", "vc-host entry VirtualChannelEntry returned 0"});
    ASSERT_TRUE(host.Command("connect"));
    ASSERT_TRUE(host.Command("disconnect"));
    host.process.WriteLine("exit 0");
    EXPECT_EQ(host.process.WaitExit(), 0);
    EXPECT_NE(TextUnder(tree.Dir() / "data").find("Start-up failed: Duplicate item LogToCout"), std::string::npos)
        << "no log file under " << tree.Dir() / "data";
}

// The configured crash fires on the client's message thread ("ZErUzirar"),
// or on a thread that it starts, ends the host by a signal and leaves one
// report that names that thread.
TEST(PluginScenario, TheConfiguredCrashEndsTheHostOnTheChosenThreadWithAReport)
{
    struct Case
    {
        std::string thread;
        std::string type;
        std::string reportThread;
        std::string brief;
    };
    const std::vector<Case> cases = {
        {"", "Assert", "ZErUzirar/", "Winter is coming..."},
        {"+p", "ESS", "CrashInRawThread/ZErUzirar/", "Halt on unexpected exception at location Crasher"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type + " on '" + c.thread + "'");
        Tree tree(R"(DoCrashJSON = {"time_ms": 200, "thread_name": ")" + c.thread + R"(", "crash_type": ")" + c.type +
                  "\"}\n");
        VcHost host(tree, {});
        host.ExpectInOrder({"DoCrashJSON setup. Going to crash in time"});
        EXPECT_EQ(host.process.WaitExit(), -SIGTERM);
        const std::vector<std::string> reports = PluginScenarioTest::CrashReports(tree.Dir());
        ASSERT_EQ(reports.size(), 1u) << "reports under " << tree.Dir();
        EXPECT_EQ(PluginScenarioTest::ReportSection(reports[0], "thread").rfind(c.reportThread, 0), 0u) << reports[0];
        EXPECT_NE(PluginScenarioTest::ReportSection(reports[0], "text-brief").find(c.brief), std::string::npos)
            << reports[0];
    }
}

namespace
{
    // The local media application as the plug-in starts it: media-app, with
    // a script of steps, a start record and an event log in the tree.
    struct MediaApp
    {
        explicit MediaApp(const Tree& tree, const std::string& script = std::string())
            : record(tree.Dir() / "media-app.record"), events(tree.Dir() / "media-app.log")
        {
            env = {{"MEDIA_APP_RECORD", record.string()}, {"MEDIA_APP_LOG", events.string()}};
            if (!script.empty())
            {
                const fs::path file = tree.Dir() / "media-app.script";
                std::ofstream(file) << script;
                env.emplace_back("MEDIA_APP_SCRIPT", file.string());
            }
        }

        static std::string Config() { return MediaAppConfig(); }

        // The "name=value" lines of the start record, once it is there.
        std::map<std::string, std::string> Record() const
        {
            std::map<std::string, std::string> values;
            if (!TestSupport::WaitUntil([&] { return fs::exists(record); })) return values;
            std::ifstream in(record);
            for (std::string line; std::getline(in, line);)
            {
                const auto eq = line.find('=');
                if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
            }
            return values;
        }

        // How many launches ended with this exit line so far.
        std::size_t Exits(const std::string& line) const
        {
            std::ifstream in(events);
            std::size_t n = 0;
            for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
            return n;
        }

        fs::path record;
        fs::path events;
        std::vector<std::pair<std::string, std::string>> env;
    };

    // The port in "Start listening on 127.0.0.1:<port>".
    std::string ListeningPort(VcHost& host)
    {
        const auto line = host.WaitForLineWith("Start listening on ");
        if (!line) return std::string();
        const std::string port = line->substr(line->rfind(':') + 1);
        return port.substr(std::min(port.find_first_not_of(' '), port.size()));
    }
}

// Once the local server listens the application starts, with that port in
// its command line and its own folder added to the library path the host
// has (a host without one passes none on).
TEST(PluginScenario, TheMediaApplicationStartsWithThePortAndItsLibraryPath)
{
    Tree tree(MediaApp::Config());
    MediaApp app(tree);
    app.env.emplace_back("LD_LIBRARY_PATH", (tree.Dir() / "host-libs").string());
    VcHost host(tree, {}, app.env);
    const std::string port = ListeningPort(host);
    ASSERT_FALSE(port.empty());
    const auto record = app.Record();
    ASSERT_FALSE(record.empty()) << "media-app did not start";

    bool portArg = false;
    for (const auto& [name, value] : record)
    {
        portArg = portArg || (name.rfind("arg", 0) == 0 && value == "--ws-port=" + port);
    }
    EXPECT_TRUE(portArg) << "no --ws-port=" << port;
    ASSERT_TRUE(record.count("LD_LIBRARY_PATH"));
    const std::string folder = fs::path(MEDIA_APP_EXE).parent_path().string();
    std::stringstream paths(record.at("LD_LIBRARY_PATH"));
    bool found = false;
    for (std::string item; std::getline(paths, item, ':');) found = found || item == folder;
    EXPECT_TRUE(found) << record.at("LD_LIBRARY_PATH") << " lacks " << folder;

    ASSERT_TRUE(host.Command("disconnect"));
    host.process.WriteLine("exit 0");
    EXPECT_EQ(host.process.WaitExit(), 0);
}

// An application that fails at once: the first failure relaunches it, the
// second (well within 15.001 s of the first) stops the client; with the
// failures ignored it is neither relaunched nor is the client stopped. The
// host lives on either way and the disconnection still ends cleanly.
TEST(PluginScenario, AFailingMediaApplicationIsRelaunchedOnceThenTheClientStops)
{
    struct Case
    {
        std::string config;
        std::vector<std::string> lines;
        std::size_t launches;
    };
    const std::vector<Case> cases = {
        {"",
         {"JsMediaHandle error 'JsLauncher process has been unexpectedly terminated', ignored false",
          "goinig to relaunch JsMedia...",
          "JsMediaHandle error 'JsLauncher process has been unexpectedly terminated', ignored false",
          "VDI leg:"},
         2},
        {"OrvVdiJsIgnoreErrors = true\n",
         {"JsMediaHandle error 'JsLauncher process has been unexpectedly terminated', ignored true"},
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config);
        Tree tree(MediaApp::Config() + c.config);
        const MediaApp app(tree, "exit 0 3\n");
        VcHost host(tree, {}, app.env);
        host.ExpectInOrder(c.lines);
        ASSERT_TRUE(host.Command("disconnect"));
        EXPECT_EQ(app.Exits("exit 3"), c.launches);
        EXPECT_EQ(host.CountLines("goinig to relaunch JsMedia..."), c.launches - 1);
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
    }
}

// Before it starts the application the plug-in cuts the media log folder to
// its newest 10 ".log" files; other files stay. A first run shows where the
// folder is.
TEST(PluginScenario, TheMediaLogFolderIsCutBeforeTheLaunch)
{
    Tree tree(MediaApp::Config());
    const MediaApp app(tree);
    fs::path folder;
    {
        VcHost host(tree, {}, app.env);
        // The crash-report folder is cleaned during start-up; the media log
        // folder once the server listens.
        ASSERT_TRUE(host.WaitForPart("Start listening on "));
        const auto line = host.WaitForLineWith("Clean path '");
        ASSERT_TRUE(line);
        const auto begin = line->find("Clean path '") + 12;
        folder = line->substr(begin, line->find("' result: ", begin) - begin);
        ASSERT_TRUE(host.Command("disconnect"));
        host.process.WriteLine("exit 0");
        ASSERT_EQ(host.process.WaitExit(), 0);
    }
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 13; ++i)
    {
        const fs::path file = folder / ("media-" + std::to_string(i) + ".log");
        std::ofstream(file) << "log " << i << "\n";
        fs::last_write_time(file, now - std::chrono::hours(13 - i));
    }
    std::ofstream(folder / "notes.txt") << "kept\n";

    VcHost host(tree, {}, app.env);
    host.ExpectInOrder({"Start listening on ", "' result: 3"});
    ASSERT_TRUE(host.Command("disconnect"));
    host.process.WriteLine("exit 0");
    EXPECT_EQ(host.process.WaitExit(), 0);
    const std::vector<std::string> names = NamesIn(folder);
    std::vector<std::string> expected = {"notes.txt"};
    for (int i = 3; i < 13; ++i) expected.push_back("media-" + std::to_string(i) + ".log");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}
