// Logging set up from config.ini on the plug-in's road: start frame, set-up in
// VdiModuleOrvane mode, then SetupLogFromConfig. Each scenario runs in a
// process of its own (the log root, the configuration and the set-up exist
// once per process) and checks the files, records and directions it leaves.

#include "ProgramScenario.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppLogSetup.h"
#include "AppUtils/AppStart.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/Output/LogDecrypt.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <latch>
#include <thread>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using TestAppUtils::ProgramScenario;
    using TestSupport::ChildChecks;

    // The plug-in's start-up up to the log set-up, in a scenario folder:
    // the program and config.ini in "program", the data root in "data".
    class PluginRoad
    {
    public:
        // Only names the data root and points XDG_DATA_HOME at it; the folder itself is not
        // created here. Both the configuration file and the variable must be in place before
        // Start, because the set-up reads them. The variable stays set for the rest of the
        // process, which is one reason why a road is built inside a child process.
        PluginRoad(const std::string& dir, const std::string& configIni)
            : m_program(dir + "/program"), m_dataRoot(dir + "/data")
        {
            Utils::StringToFile(m_program.File("config.ini"), configIni);
            setenv("XDG_DATA_HOME", m_dataRoot.c_str(), 1);
        }

        const ProgramScenario& Program() const { return m_program; }
        // Joins a path and creates nothing, so a scenario that needs files in the log folder
        // before the set-up has to create the folder first.
        fs::path LogFolder() const { return m_dataRoot / "ZevAppVdiModule" / "Universal" / "Logs"; }
        fs::path DataRoot() const { return m_dataRoot; }

        // Start frame and set-up; the records written until SetUp are kept
        // by the default directions.
        void Start()
        {
            // A local copy gives argv a writable, null-terminated buffer, and the array ends with
            // a null pointer as main's does. The buffer lives only until Start returns.
            std::string program = m_program.Program();
            char* argv[] = {program.data(), nullptr};
            // The frame is kept in a member so that it outlives Start and covers the whole
            // scenario. As the last member declared it is destroyed first, before the program
            // scenario it was started from.
            m_frame = AppStartWithAsyncDest(1, argv);
            // This has to come before SetUp, which takes its paths from the instance set here.
            // Dir() is the folder the constructor wrote config.ini into.
            ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
                L"config.ini", L"", L"", AppUtils::ZandorAppMode::VdiModuleOrvane, ZandorAppSetup::VdiMode::VMware,
                m_program.Dir()));
        }

        // Passes straight through to SetupLogFromConfig without a guard, so a test can call it
        // twice to see what a repeated set-up does. The caller must keep the returned object for
        // as long as it wants a UDP direction, because the holder inside it removes that direction
        // when destroyed.
        std::unique_ptr<AppUtils::LogSetupInfo> SetUp() const
        {
            return AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(),
                                                ZandorAppSetup::AppSetupInstance().Paths(),
                                                ZandorAppSetup::OrvaneVdiDebugMode());
        }

    private:
        ProgramScenario m_program;
        fs::path m_dataRoot;
        std::unique_ptr<Utils::IVirtualDestroy> m_frame;
    };

    std::string Read(const fs::path& path)
    {
        return Utils::StringWithContentsOfFile(path.string());
    }

    // The text of a log file, decrypted when it is encrypted.
    std::string LogText(const std::wstring& file)
    {
        const fs::path path(Utils::WstringToUtf8(file));
        const std::string bytes = Read(path);
        // An encrypted file is recognised by its first four bytes. A shorter or empty file
        // compares unequal and is returned as it is.
        if (bytes.compare(0, 4, "LOGZ") != 0) return bytes;
        // The decrypted copy goes one level above the log folder, for example
        // Universal/decrypted.txt for Universal/Logs/x.log, so that it is not counted by the tests
        // that list the log folder. Every call uses the same name within one parent folder.
        const fs::path plain = path.parent_path().parent_path() / "decrypted.txt";
        ZevLogV2::DecryptLogFile(path, plain);
        return Read(plain);
    }

    // The temporary file of the default directions, from their description.
    std::string TempLogFile()
    {
        const std::wstring info = ZevLogV2::Instance().DirectionsInfo();
        const std::wstring marker = L"device LogFileOutput '";
        const std::size_t at = info.find(marker);
        // Without such a direction the result is an empty path, which makes the callers' check
        // that the file exists fail. An encrypted direction does not match, since its device is
        // described as LogEncFileOutput.
        if (at == std::wstring::npos) return std::string();
        const std::size_t begin = at + marker.size();
        // Takes the text between the quotes: "device LogFileOutput '/tmp/a.log'" gives
        // "/tmp/a.log". If the closing quote is missing, the count becomes huge and substr stops
        // at the end of the text.
        return Utils::WstringToUtf8(info.substr(begin, info.find(L'\'', begin) - begin));
    }

    // Runs one scenario: the folder belongs to the calling test process and stays in scope until
    // the child has finished, while the name labels any failure reported from it.
    void RunRoad(const std::string& name, const std::string& configIni,
                 const std::function<void(PluginRoad&, ChildChecks&)>& body)
    {
        const TestSupport::DeathTestFolder folder;
        SCOPED_TRACE(name);
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            // Built inside the child, so that the environment variable, the start frame and the
            // log set-up leave the test process and the following scenarios untouched.
            PluginRoad road(folder.File("road"), configIni);
            body(road, checks);
        });
    }

    // Checks that the parts occur in the given order, with any text between them. Each search
    // starts behind the previous match, so a repeated part needs its own occurrence: {"b", "b"} is
    // found in "abc b" at 1 and 4, but not in "abc".
    void ExpectInOrder(ChildChecks& checks, const std::string& text, const std::vector<std::string>& parts,
                       const std::string& what)
    {
        std::size_t at = 0;
        for (const std::string& part : parts)
        {
            const std::size_t found = text.find(part, at);
            checks.Expect(found != std::string::npos, what + ": \"" + part + "\" in order");
            // Without a match there is no position to search on from, so only the first missing
            // part is reported.
            if (found == std::string::npos) return;
            at = found + part.size();
        }
    }
}

// Follows two records across the set-up: the first goes to the temporary file and is then copied
// into the encrypted file, the second is written there directly.
TEST(SetupLogFromConfig, EncryptedFileWithTheReplayedRecords)
{
    RunRoad("plug-in defaults", "", [](PluginRoad& road, ChildChecks& checks)
    {
        road.Start();
        ZevLogV2::Log app(ZevLogV2::RootNode(), "App");
        app.Add(*ZevLogV2::g_info, "written before the set-up");
        // The default directions write the temporary file until the set-up
        // replaces them and deletes it.
        const std::string tempFile = TempLogFile();
        // The name has to be fetched before SetUp, since afterwards the description no longer
        // lists the default directions.
        checks.Expect(fs::exists(tempFile), "temporary file before the set-up: " + tempFile);
        checks.ExpectContains(Read(tempFile), "| [R.App] | [Info] |written before the set-up\n", "temporary file");

        const auto info = road.SetUp();
        app.Add(*ZevLogV2::g_info, "written after the set-up");

        checks.Expect(!fs::exists(tempFile), "temporary file removed");
        // This heading introduces problems met while the default directions are replaced; the next
        // test provokes it by deleting the temporary file early.
        checks.Expect(LogText(info->m_logFileName).find("DefaultConfigMove diagnostic:") == std::string::npos,
                      "nothing missing, nothing left");
        // A find result of 0 means that the full file name begins with the log folder's path.
        checks.Expect(info->m_logFileName.find(Utils::Utf8ToWstring(road.LogFolder().string())) == 0,
                      "log file in the data folder's Logs");
        // Reads the raw bytes on purpose: LogText would decrypt the file and hide its leading
        // mark.
        checks.ExpectEq(Read(Utils::WstringToUtf8(info->m_logFileName)).substr(0, 4), std::string("LOGZ"),
                        "encrypted");
        checks.Expect(!info->m_udpShutdown, "no UDP holder");
        // Copied records carry an underscore before the node name, so "[_R.App]" is the one
        // written before the set-up and "[R.App]" the one written after it. The copied block
        // stands between its two marker lines and comes before the set-up's own records.
        ExpectInOrder(checks, LogText(info->m_logFileName),
                      {"--- going to copy ", "| [_R.Loading] | [Info] |main()",
                       "| [_R.App] | [Info] |written before the set-up", " records are copied from default log config ---",
                       "SetupLogFromConfig() is completed\n", "LogFileName: ", "| [R.App] | [Info] |written after"},
                      "log file");

        // The second call still returns an object, but with an empty file name and no holder. Its
        // only trace is a record in the first call's file, which is why that file is read again
        // through info.
        const auto again = road.SetUp();
        checks.Expect(again->m_logFileName.empty() && !again->m_udpShutdown, "a second call makes nothing");
        ExpectInOrder(checks, LogText(info->m_logFileName), {"SetupLogFromConfig() multi-call"}, "second call");
    });
}

TEST(SetupLogFromConfig, MissingTemporaryFileIsReportedAndTheRecordsStillReplayed)
{
    RunRoad("no temporary file", "", [](PluginRoad& road, ChildChecks& checks)
    {
        road.Start();
        ZevLogV2::Log app(ZevLogV2::RootNode(), "App");
        app.Add(*ZevLogV2::g_info, "written before the set-up");
        // With the file gone before the set-up starts, the replayed records cannot come from it;
        // they have to come from what the process itself has kept.
        ZevLogV2::DeleteDefaultTmpFile();

        const auto info = road.SetUp();
        // The order matters here: the replay is finished first, then the missing file is reported,
        // and the set-up still runs to its end.
        ExpectInOrder(checks, LogText(info->m_logFileName),
                      {"| [_R.App] | [Info] |written before the set-up", " records are copied from default log config ---",
                       "| [R] | [LogError] |DefaultConfigMove diagnostic:\n||||Unable to find temp file\r\n",
                       "SetupLogFromConfig() is completed\n"},
                      "log file");
    });
}

TEST(SetupLogFromConfig, DebugModesWritePlainFiles)
{
    RunRoad("debug.mode", "", [](PluginRoad& road, ChildChecks& checks)
    {
        // The marker is laid beside the program before Start, because the debug mode is decided
        // once per process and a marker added later would have no effect.
        Utils::StringToFile(road.Program().File("debug.mode"), "");
        fs::create_directories(road.LogFolder());
        for (int i = 0; i < 25; ++i) Utils::StringToFile((road.LogFolder() / ("old" + std::to_string(i) + ".log")).string(), "x");
        road.Start();
        const auto info = road.SetUp();
        const std::string text = LogText(info->m_logFileName);
        // These three bytes are the UTF-8 byte order mark that opens the log text.
        checks.Expect(text.compare(0, 3, "\xEF\xBB\xBF") == 0, "plain UTF-8 file");
        checks.Expect(text.find("CleanLogFiles") == std::string::npos, "no cleaning in debug mode");
        checks.Expect(fs::exists(road.LogFolder() / "old0.log"), "old logs kept");
    });

    RunRoad("bridge debug marker", "", [](PluginRoad& road, ChildChecks& checks)
    {
        // The constructor only names the data root, so it has to be made here before the marker
        // can be put into it. This marker lies in the data folder, not beside the program as
        // debug.mode does.
        fs::create_directories(road.DataRoot());
        Utils::StringToFile((road.DataRoot() / "ZevAppVdiModuleDebug").string(), "");
        road.Start();
        const auto info = road.SetUp();
        ZevLogV2::Log deep(ZevLogV2::RootNode(), "Deep");
        // A trace record is used because it passes only when the levels have been raised; an Info
        // record would be written in the normal mode too.
        deep.Add(*ZevLogV2::g_logTrace, "trace level");
        const std::string text = LogText(info->m_logFileName);
        checks.Expect(text.compare(0, 3, "\xEF\xBB\xBF") == 0, "plain UTF-8 file");
        checks.Expect(text.find("trace level") != std::string::npos, "debug levels (R = 4)");
    });
}

// The cleaning by the profile takes only the names this system gives its
// log files, and only in the folder it writes: a LogToFile folder may be
// shared with other programs' logs.
TEST(SetupLogFromConfig, CleansOnlyItsOwnOldLogsByTheProfile)
{
    // One row of the cleaning test. The order of the own names matters, because their position
    // decides both the age they are given and whether they are expected to survive.
    struct Case
    {
        const char* name;
        // LogToFile, relative to the scenario folder; empty: the default.
        std::string logToFile;
        // The folder the log files go to, relative to the scenario folder;
        // empty: the default log folder.
        std::string folder;
        // Names of this system's files in that folder, oldest last.
        std::vector<std::string> own;
    };
    // The two rows cover both ways of naming: date, time and process id in the default folder, and
    // the configured name followed by the process id for a named file. Each list also has one name
    // with a number in brackets, which must be recognised as the system's own.
    const std::vector<Case> cases = {
        {"default folder", "", "",
         {"log_240105_093004_pid14.log", "log_240105_093003_pid13(1).log", "log_240105_093002_pid12.log",
          "log_240105_093001_pid11.log", "log_240105_093000_pid10.log"}},
        {"a file in a shared folder", "shared/app.log", "shared",
         {"app.log_pid14", "app.log_pid13(2)", "app.log_pid12", "app.log_pid11", "app.log_pid10"}},
    };
    for (const Case& c : cases)
    {
        const TestSupport::DeathTestFolder folder;
        const std::string dir = folder.File("road");
        // For the second row this gives two lines, "MaxLogsFiles = 3" and "LogToFile =
        // <dir>/shared/app.log"; the first row leaves LogToFile out and so gets the default
        // folder.
        const std::string config =
            "MaxLogsFiles = 3\n" + (c.logToFile.empty() ? std::string() : "LogToFile = " + dir + "/" + c.logToFile + "\n");
        SCOPED_TRACE(c.name);
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            PluginRoad road(dir, config);
            const fs::path logs = c.folder.empty() ? road.LogFolder() : fs::path(dir) / c.folder;
            // Creates the log folder together with the sub-folder that one of the foreign files
            // goes into.
            fs::create_directories(logs / "sub");
            const std::time_t now = std::time(nullptr);
            // Other programs' logs, a sub-folder's and a log of the other
            // naming: all older than this system's own.
            const std::vector<std::string> others = {"other.log", "notes.txt", "sub/" + c.own.back(),
                                                     c.folder.empty() ? "app.log_pid9" : "log_240105_093000_pid9.log"};
            for (const std::string& name : others)
            {
                Utils::StringToFile((logs / name).string(), "x");
                // Set after the write, which would otherwise renew the time. At 100000 seconds
                // these files are far older than the own ones, at most 5000 seconds old, so a
                // cleaning that went by age alone would take them first.
                fs::last_write_time(logs / name, now - 100000);
            }
            for (std::size_t i = 0; i < c.own.size(); ++i)
            {
                Utils::StringToFile((logs / c.own[i]).string(), "x");
                // Index 0 becomes 1000 seconds old and index 4 becomes 5000, so a higher index
                // means an older file.
                fs::last_write_time(logs / c.own[i], now - 1000 * std::time_t(i + 1));
            }
            road.Start();
            const auto info = road.SetUp();
            checks.ExpectEq(fs::path(Utils::WstringToUtf8(info->m_logFileName)).parent_path(), logs, "log folder");
            checks.Expect(fs::exists(Utils::WstringToUtf8(info->m_logFileName)), "own file kept");
            for (std::size_t i = 0; i < c.own.size(); ++i)
            {
                // With a limit of 3 and five old files, indexes 0 to 2 stay while 3 and 4 go,
                // which agrees with the "2 file(s)" in the record below. The file opened by this
                // run is kept in addition to those three.
                checks.ExpectEq(fs::exists(logs / c.own[i]), i < 3, "own old log " + c.own[i]);
            }
            for (const std::string& name : others) checks.Expect(fs::exists(logs / name), "kept: " + name);
            ExpectInOrder(checks, LogText(info->m_logFileName), {"CleanLogFiles 2 file(s) was(were) deleted."},
                          "cleaning record");
        });
    }
}

TEST(SetupLogFromConfig, BadValuesAreRefusedWithDefaults)
{
    // Each value fails in its own way: x is not a level, 99999 is above the highest port 65535,
    // and no folder can be made under /proc, not even by root.
    RunRoad("bad values", "LogNodes = R.App = x\nLogToUdp = loghost:99999\nLogToFile = /proc/no-such/logs\n",
            [](PluginRoad& road, ChildChecks& checks)
    {
        road.Start();
        const auto info = road.SetUp();
        checks.Expect(info->m_logFileName.find(Utils::Utf8ToWstring(road.LogFolder().string())) == 0,
                      "the default folder");
        checks.Expect(!info->m_udpShutdown, "no UDP direction");
        ZevLogV2::Log app(ZevLogV2::RootNode(), "App");
        ZevLogV2::Log other(ZevLogV2::RootNode(), "Other");
        // The two nodes have different limits: App lets level 16 through, while Other stops after
        // 7. That difference shows that the built-in table is in force and not one level for all
        // nodes.
        checks.Expect(app.Active(16) && !other.Active(8) && other.Active(7), "built-in Normal levels");
        // The LogToFile refusal is split into two parts because the reason between them depends on
        // the system's error text and is not compared.
        ExpectInOrder(checks, LogText(info->m_logFileName),
                      {"LogNodes 'R.App = x' refused; built-in levels used",
                       "LogToUdp 'loghost:99999' is no \"host:port\"; no UDP logging",
                       "LogToFile '/proc/no-such/logs': ", "; the default folder is used",
                       "SetupLogFromConfig() is completed"},
                      "refusals");
    });
}

// The default folder that a refused LogToFile falls back to passes the same
// free-disk-space rule as when it is configured.
TEST(SetupLogFromConfig, FallbackToTheDefaultFolderNeedsTheFreeDiskSpace)
{
    // Both places fail in turn: the configured folder cannot be made, and 2000000000 MB, about two
    // petabytes, is more free space than the default folder's disk is expected to have. The
    // outcome is a set-up without any log file, shown by an empty name.
    RunRoad("fallback without room", "MinDiskSpaceToLogMb = 2000000000\nLogToFile = /proc/no-such/logs\n",
            [](PluginRoad& road, ChildChecks& checks)
    {
        // The rule is checked only for a folder that exists.
        fs::create_directories(road.LogFolder());
        road.Start();
        const auto info = road.SetUp();
        checks.ExpectEq(info->m_logFileName, std::wstring(), "log file");
        checks.Expect(fs::is_empty(road.LogFolder()), "nothing written to the default folder");
    });
}

// The UDP log output is IPv4 only: an IPv6 receiver is refused at set-up,
// and the rest of the set-up goes on.
TEST(SetupLogFromConfig, Ipv6UdpReceiverIsRefused)
{
    // The value is the IPv6 loopback address ::1 followed by a port.
    RunRoad("ipv6 udp", "LogToUdp = ::1:5140\n", [](PluginRoad& road, ChildChecks& checks)
    {
        bool made = false;
        // Registered before the set-up, which is the point where an output would be asked for. The
        // factory returns a working device even though it should not be called, so an unwanted
        // call shows up as a failed check and not as a crash on a null device.
        AppUtils::RegisterLogUdpOutput([&](const AppUtils::LogUdpTarget&)
        {
            made = true;
            return boost::make_shared<LogTest::CaptureDevice>();
        });
        road.Start();
        const auto info = road.SetUp();
        checks.Expect(!made, "no UDP output made");
        checks.Expect(!info->m_udpShutdown, "no UDP direction");
        ExpectInOrder(checks, LogText(info->m_logFileName),
                      {"LogToUdp '::1:5140' is an IPv6 receiver; UDP logging is IPv4 only",
                       "SetupLogFromConfig() is completed"},
                      "refusal");
    });
}

TEST(SetupLogFromConfig, UdpDirectionThroughTheRegisteredOutput)
{
    // The part after the semicolon is a switch for sending; it is expected in target.enabled and
    // not as part of the port.
    RunRoad("udp", "LogToUdp = 127.0.0.1:5140;off\nLogToFile = \"\"", [](PluginRoad& road, ChildChecks& checks)
    {
        AppUtils::LogUdpTarget target;
        auto device = boost::make_shared<LogTest::CaptureDevice>();
        // The factory copies the target, so that it can be checked after the call, and returns the
        // device the test also holds, so that the lines it received can be read.
        AppUtils::RegisterLogUdpOutput([&](const AppUtils::LogUdpTarget& t)
        {
            target = t;
            return device;
        });
        road.Start();
        auto info = road.SetUp();
        checks.Expect(bool(info->m_udpShutdown), "holder made");
        checks.ExpectEq(target.host + ":" + std::to_string(target.port), std::string("127.0.0.1:5140"), "target");
        checks.Expect(!target.enabled, "\"off\" disables sending");
        // The device receives records although the target says that sending is off. The flag is
        // handed to the output, which has to obey it; the direction itself does not filter.
        checks.Expect(!device->lines.empty(), "records reach the UDP device");
        checks.Expect(ZevLogV2::Instance().DirectionsInfo().find(L"id 'udp'") != std::wstring::npos, "udp direction");
        // Destroying the set-up result destroys the holder in it, and this must take the direction
        // out of the log root.
        info.reset();
        checks.Expect(ZevLogV2::Instance().DirectionsInfo().find(L"id 'udp'") == std::wstring::npos,
                      "removed with the holder");
    });
}

TEST(SetupLogFromConfig, ConsoleDirection)
{
    RunRoad("cout", "LogToCout = true", [](PluginRoad& road, ChildChecks& checks)
    {
        road.Start();
        // The standard output goes into a file while the set-up writes.
        const std::string captured = road.Program().File("stdout.txt");
        // The duplicate remembers the real standard output. Replacing the descriptor itself
        // catches everything written to it, whichever stream object or call is used.
        const int saved = dup(STDOUT_FILENO);
        const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDOUT_FILENO);
        const auto info = road.SetUp();
        ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "to the console");
        // The original output is restored before the file is read, so that later output of the
        // child does not end up in the captured text.
        dup2(saved, STDOUT_FILENO);
        close(file);
        close(saved);

        const std::string out = Read(captured);
        // Console lines pad the node name and the level with spaces to fixed columns. The node
        // part is therefore given without its closing bracket in "[_R.Loading", and the last entry
        // spells out the padding in full.
        ExpectInOrder(checks, out, {"[_R.Loading", "] [Info    ] main()", "SetupLogFromConfig() is completed",
                                    "[R                 ] [Info    ] to the console\n"},
                      "console lines");
    });
}

// A failed start-up moves the records kept so far into a file in the
// default log folder. When no file can be made there, the temporary log
// stays with every record, the refusal among them, and goes on taking new
// ones. ("Logs" is a file, or lies under one: a permission would not stop
// a test run as root.)
TEST(SetupLogToFile, KeepsTheTemporaryLogWhenTheFolderTakesNoFile)
{
    struct Case
    {
        const char* name;
        // The log folder asked for, relative to the data folder, where
        // "Logs" is a file.
        const char* folder;
    };
    // The first row asks for the blocked path itself, the second for a folder below it; neither
    // can be made while "Logs" is a regular file.
    for (const Case& c : {Case{"a file named as the folder", "Logs"}, Case{"a folder under a file", "Logs/Start"}})
    {
        RunRoad(c.name, "", [&c](PluginRoad& road, ChildChecks& checks)
        {
            road.Start();
            ZevLogV2::Log app(ZevLogV2::RootNode(), "App");
            app.Add(*ZevLogV2::g_info, "written before the failure");
            const fs::path data = road.LogFolder().parent_path();
            // Placed before SetupLogToFile runs and without calling SetUp, so the default
            // directions are still the ones in use.
            Utils::StringToFile((data / "Logs").string(), "in the way");
            const std::string tempFile = TempLogFile();

            AppUtils::SetupLogToFile(data / c.folder);
            app.Add(*ZevLogV2::g_info, "written after the failure");

            const std::string directions = Utils::WstringToUtf8(ZevLogV2::Instance().DirectionsInfo());
            // The opening quote is part of the search text, so "id 'file'" does not match inside
            // "id 'tmp-file'".
            checks.Expect(directions.find("id 'tmp-file'") != std::string::npos &&
                              directions.find("id 'mem-store'") != std::string::npos &&
                              directions.find("id 'file'") == std::string::npos,
                          "the default directions stay: " + directions);
            checks.Expect(fs::exists(tempFile), "temporary file kept: " + tempFile);
            // The names have no underscore here: nothing was copied, and the same temporary file
            // took all three records directly.
            ExpectInOrder(checks, Read(tempFile),
                          {"| [R.App] | [Info] |written before the failure", "Can't start logging to file; ",
                           "| [R.App] | [Info] |written after the failure"},
                          "temporary file");
        });
    }
}

// A folder that takes no new file: the encrypted file stays in use, and
// the records go on reaching it.
TEST(EnableLogDebugMode, KeepsTheEncryptedFileWhenNoPlainOneCanBeMade)
{
    RunRoad("no plain file", "", [](PluginRoad& road, ChildChecks& checks)
    {
        road.Start();
        const auto info = road.SetUp();
        // The open encrypted file moves away; a plain file takes the folder's
        // name, so nothing can be made there any more.
        const fs::path moved = road.LogFolder().string() + ".moved";
        // Renaming the folder does not disturb a file that is already open: the descriptor follows
        // it, and further records arrive under the new path.
        fs::rename(road.LogFolder(), moved);
        Utils::StringToFile(road.LogFolder().string(), "in the way");

        AppUtils::EnableLogDebugMode(AppUtils::AppConfigInstance());
        ZevLogV2::Log app(ZevLogV2::RootNode(), "App");
        // A trace record is used to show that the levels are raised even though the change of file
        // failed.
        app.Add(*ZevLogV2::g_logTrace, "traced after the attempt");

        const std::wstring directions = ZevLogV2::Instance().DirectionsInfo();
        checks.Expect(directions.find(L"id 'file'; formatter CsvFormatter; device LogEncFileOutput") !=
                          std::wstring::npos,
                      "the encrypted direction stays: " + Utils::WstringToUtf8(directions));
        // The set-up result still holds the old path, so its file name is joined to the renamed
        // folder to find the file again.
        const std::wstring file = Utils::Utf8ToWstring(
            (moved / fs::path(Utils::WstringToUtf8(info->m_logFileName)).filename()).string());
        ExpectInOrder(checks, LogText(file),
                      {"EnableLogDebugMode: no plain log file; the encrypted one stays",
                       "| [R.App] | [LogTrace] |traced after the attempt"},
                      "encrypted file");
    });
}

// Calls on several threads at once: one switch, one "file" direction, and
// no plain file left over.
TEST(EnableLogDebugMode, CallsAtOnceSwitchOnce)
{
    RunRoad("at once", "", [](PluginRoad& road, ChildChecks& checks)
    {
        road.Start();
        const auto info = road.SetUp();
        // Every thread is started before any of them switches.
        std::latch started{8};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
        {
            threads.emplace_back([&started]
            {
                started.arrive_and_wait();
                AppUtils::EnableLogDebugMode(AppUtils::AppConfigInstance());
            });
        }
        // All threads are joined before the checks, and before the latch they refer to goes out of
        // scope.
        for (std::thread& t : threads) t.join();

        const std::string directions = Utils::WstringToUtf8(ZevLogV2::Instance().DirectionsInfo());
        std::size_t fileDirections = 0;
        // Counts the occurrences by searching on from one character behind the last match; a
        // second switch would leave a second direction or an additional file.
        for (std::size_t at = directions.find("id 'file'"); at != std::string::npos;
             at = directions.find("id 'file'", at + 1))
        {
            ++fileDirections;
        }
        checks.ExpectEq(fileDirections, std::size_t(1), "one file direction: " + directions);
        checks.ExpectContains(directions, "device LogFileOutput", "the plain file");
        std::size_t files = 0;
        for (auto it = fs::directory_iterator(road.LogFolder()); it != fs::directory_iterator(); ++it) ++files;
        checks.ExpectEq(files, std::size_t(2), "the encrypted file and one plain one");
    });
}

TEST(EnableLogDebugMode, SwitchesTheEncryptedFileToAPlainOne)
{
    RunRoad("switch", "", [](PluginRoad& road, ChildChecks& checks)
    {
        road.Start();
        const auto info = road.SetUp();
        ZevLogV2::Log app(ZevLogV2::RootNode(), "App");
        // Written while the normal levels are in force, so that the later search can tell whether
        // earlier records were carried over into the plain file.
        app.Add(*ZevLogV2::g_logTrace, "not yet");

        AppUtils::EnableLogDebugMode(AppUtils::AppConfigInstance());
        app.Add(*ZevLogV2::g_logTrace, "now traced");
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(road.LogFolder())) files.push_back(entry.path());
        checks.ExpectEq(files.size(), std::size_t(2), "a new file beside the encrypted one");

        std::string plain;
        for (const fs::path& file : files)
        {
            // The plain file is the one without the encryption mark. If there is none, the text
            // stays empty and the check for "now traced" fails.
            if (Read(file).compare(0, 4, "LOGZ") != 0) plain = Read(file);
        }
        checks.Expect(plain.find("now traced") != std::string::npos, "debug levels into the plain file");
        checks.Expect(plain.find("not yet") == std::string::npos, "no replay");
        checks.Expect(LogText(info->m_logFileName).find("now traced") == std::string::npos, "encrypted file left");

        // The mode is already on, so the folder must still hold the same two files.
        AppUtils::EnableLogDebugMode(AppUtils::AppConfigInstance());
        std::size_t count = 0;
        for (auto it = fs::directory_iterator(road.LogFolder()); it != fs::directory_iterator(); ++it) ++count;
        checks.ExpectEq(count, std::size_t(2), "a second call makes no file");
    });
}
