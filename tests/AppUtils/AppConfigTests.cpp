// The application configuration built from config.ini. The configuration
// exists once per process, so every scenario runs in a child process of its
// own (OwnProcess.h). The process start-up (Utils::ExeName among it) is
// registered once for this binary, by the stack-trace controller's tests.

#include "AppUtils/AppConfig.h"

#include "Support/ConfigScenario.h"
#include "Support/OwnProcess.h"

#include "ESS/ErrorsSubsystem.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Utils/ExeName.h"
#include "Utils/IniFileUtils.h"
#include "Utils/IStoragable.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
    using AppUtils::AppConfig;
    using AppUtils::AppConfigInstance;
    using AppUtils::AppConfigInstanceInitialized;
    using AppUtils::AppConfigInstanceSet;
    using AppUtils::AppConfigParams;
    using TestSupport::ChildChecks;
    using TestSupport::ConfigFolder;
    using TestSupport::ConfigScenario;
    using TestSupport::ExpectConfigRefused;
    using TestSupport::RunInOwnProcess;

    // What ToString prints for the declared options alone: every option but
    // the three hidden ones.
    const std::size_t c_printedOptions = 242;

    // Counts newlines, so a last line without one would not be counted. ToString ends its last
    // line with a newline, which makes the result the number of printed options.
    std::size_t LineCount(const std::string& text)
    {
        return std::size_t(std::count(text.begin(), text.end(), '\n'));
    }

    // The printed line of a key, without its newline; empty when not printed.
    std::string PrintedLine(const std::string& text, const std::string& key)
    {
        // The " = " is part of the match, so that a key doesn't find a longer one that begins with
        // it: "PermissionsEnabled" must not return the line of "PermissionsEnabledFromVersion".
        const std::string start = key + " = ";
        for (std::size_t at = 0; at < text.size();)
        {
            const std::size_t end = text.find('\n', at);
            // On a last line without a newline end is npos and the length becomes huge; substr
            // then cuts it to what is left of the text.
            const std::string line = text.substr(at, end - at);
            // Only the start of a line is compared, so a key mentioned in a value or a description
            // is not taken for its own line. A line shorter than the start simply compares
            // unequal.
            if (line.compare(0, start.size(), start) == 0) return line;
            // Must come before the step below: npos + 1 wraps to 0 and the search would start over
            // without end.
            if (end == std::string::npos) break;
            at = end + 1;
        }
        // Tests compare against this empty string to show that a key is not printed at all.
        return std::string();
    }

    // AppConfigParams takes the file name as a wide string, while the tests build their paths as
    // UTF-8 bytes.
    std::wstring ToWide(const std::string& utf8)
    {
        return Utils::Utf8ToWstring(utf8);
    }

    // The path of `target` relative to the executable's folder.
    std::string RelativeToExe(const std::string& target)
    {
        // With the executable in /a/bin and the target /a/tmp/x.ini the result is "../tmp/x.ini".
        // It has no meaning from the working directory, only from the executable's folder.
        const boost::filesystem::path exeDir = Utils::ExeName::Instance().ExePath().parent_path();
        return boost::filesystem::relative(target, exeDir).string();
    }

    using Check = std::function<void(const AppConfig&, ChildChecks&)>;

    // Builds the configuration from the scenario's folder and checks it.
    std::function<void(const ConfigFolder&, ChildChecks&)> Loaded(const Check& check)
    {
        // The check is captured by copy, because the returned function is stored in a table and
        // runs long after the argument is gone.
        return [check](const ConfigFolder& dir, ChildChecks& checks)
        {
            // Holds only in a process where no configuration has been made yet, which is why
            // scenarios can't share one.
            checks.Expect(!AppConfigInstanceInitialized(), "initialised before the set-up");
            const AppConfig& cfg = AppConfigInstanceSet(dir.Params());
            checks.Expect(AppConfigInstanceInitialized(), "initialised");
            // Compares addresses, so a copy with equal values would not pass.
            checks.Expect(&AppConfigInstance() == &cfg, "the instance is the one made");
            check(cfg, checks);
        };
    }

    // Building the configuration from the scenario's folder is refused.
    std::function<void(const ConfigFolder&, ChildChecks&)> Refused(const std::type_info& type, const std::string& message)
    {
        // A type_info can't be copied, but the object typeid refers to lives until the program
        // ends, so the reference stays valid. The message is copied, as the argument may be a
        // temporary.
        return [&type, message](const ConfigFolder& dir, ChildChecks& checks)
        { ExpectConfigRefused(checks, dir.Params(), type, message); };
    }

    // Each entry is a name, the text of config.ini and the check to run; boost::none gives a
    // scenario with no such text. Line order inside a text matters only where a case is about it.
    const std::vector<ConfigScenario> c_loadCases =
    {
        {"no file: every option holds its default", boost::none, Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            checks.ExpectEq(cfg.m_resourcesPaths.Value(), std::string(":/brand;:/;../Resources/"), "ResourcesPaths");
            checks.ExpectEq(cfg.m_logToCout.Value(), false, "LogToCout");
            checks.ExpectEq(cfg.m_logToFile.Value(), std::wstring(L"Logs"), "LogToFile");
            checks.ExpectEq(cfg.m_updateInterval.Value(), 86400000, "UpdateInterval");
            checks.ExpectEq(cfg.m_userInfoPollingInterval.Value(), 86399u, "UserInfoPollingInterval");
            checks.ExpectEq(cfg.m_showToastsMs.Value(), -1, "ShowToastsMs");
            checks.ExpectEq(cfg.m_quickDial.Value().empty(), true, "QuickDial is empty");
            // Asking for a raw value without any file gives an empty optional and not an error,
            // and the key is still recorded, as the next check shows.
            checks.ExpectEq(cfg.GetRawValue("VMwareModuleShowConsole"), boost::optional<std::string>(),
                            "raw VMwareModuleShowConsole");
            checks.ExpectEq(cfg.RawValuesAccessList(), std::string("VMwareModuleShowConsole"),
                            "a key asked without a file is listed too");

            const std::string text = cfg.ToString();
            // All options are printed, not just those changed by a file: 245 declared less 3
            // hidden.
            checks.ExpectEq(LineCount(text), c_printedOptions, "printed lines");
            // The + 1 keeps the newline in the compared text, so the line end is checked too. The
            // description follows the value after four blanks and "//", which the reader takes as
            // a comment.
            checks.ExpectEq(text.substr(0, text.find('\n') + 1),
                            std::string("ResourcesPaths = \":/brand;:/;../Resources/\"    "
                                        "//Paths list to resources locations(could be both qrc and filesystem)\n"),
                            "first line");
            checks.ExpectEq(PrintedLine(text, "LogToCout"), std::string("LogToCout = 0    //log to screen, true/false"),
                            "printed LogToCout");
            // An option with an empty description ends after its value, without blanks or "//".
            // The double 1.0 prints as "1".
            checks.ExpectEq(PrintedLine(text, "UiDpiScale"), std::string("UiDpiScale = 1"),
                            "a double without a description");
            checks.ExpectEq(PrintedLine(text, "LogToFile"),
                            std::string("LogToFile = \"Logs\"    //log to file, path to log output"), "printed LogToFile");
            // The search starts at size - 2 to step over the newline that ends the text; it stops
            // at the newline before the last line, and + 1 moves to that line's first character.
            checks.ExpectEq(text.substr(text.rfind('\n', text.size() - 2) + 1),
                            std::string("NotificationBasedCallLog = 1    "
                                        "//Fast local call-log records based on presence push notifications\n"),
                            "last line");
        })},
        {"an item sets its option; comments and blank lines are skipped",
         std::string("// logging\n\nLogToCout = true // on screen\n/* MaxLogsFiles = 5 */\nMaxLogsSizeMb = 7\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // The trailing comment and the blank before it have to be removed before the
            // conversion, since a bool is refused when other characters surround the word.
            checks.ExpectEq(cfg.m_logToCout.Value(), true, "LogToCout");
            // The 5 sits inside the block comment, so the default 0 remains.
            checks.ExpectEq(cfg.m_maxLogsFiles.Value(), 0, "MaxLogsFiles in a block comment");
            checks.ExpectEq(cfg.m_maxLogsSizeMb.Value(), 7, "MaxLogsSizeMb");
            // The comment printed is the option's own description; "on screen" from the file is
            // not kept.
            checks.ExpectEq(PrintedLine(cfg.ToString(), "LogToCout"),
                            std::string("LogToCout = 1    //log to screen, true/false"), "printed");
        })},
        {"a string reads the same with and without quotes",
         std::string("PlatformServer = \"srv.example.com:443\"\nSyncLanguages = srv.example.com:443\n"
                     "UrlUpdateServer = \"http://a // b\"\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // The surrounding quotes belong to the file's syntax and are gone from the value, so
            // this equals the unquoted text checked next.
            checks.ExpectEq(cfg.m_platformServer.Value(), std::string("srv.example.com:443"), "quoted");
            checks.ExpectEq(cfg.m_syncLanguages.Value(), std::string("srv.example.com:443"), "unquoted");
            // Inside quotes "//" doesn't start a comment; a value holding it has to be quoted to
            // be read whole.
            checks.ExpectEq(cfg.m_urlUpdateServer.Value(), std::string("http://a // b"), "comment marker in quotes");
            // Quotes are put back on printing, whether or not the file had them.
            checks.ExpectEq(PrintedLine(cfg.ToString(), "PlatformServer"),
                            std::string("PlatformServer = \"srv.example.com:443\"    //override Platform server in brand"),
                            "printed");
        })},
        {"numbers of every type",
         std::string("MAUStartTimeout = 30\nCommandServerPort = 8080\nUserInfoPollingInterval = 3600\n"
                     "UiDpiScale = 1.5\nShowToastsMs = -5\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            checks.ExpectEq(cfg.m_MAUStartTimeout.Value(), 30, "MAUStartTimeout");
            // The cast gives the expected number the option's own type.
            checks.ExpectEq(cfg.m_commandServerPort.Value(), (unsigned short)8080, "CommandServerPort");
            checks.ExpectEq(cfg.m_userInfoPollingInterval.Value(), 3600u, "UserInfoPollingInterval");
            checks.ExpectEq(cfg.m_uiDpiScale.Value(), 1.5, "UiDpiScale");
            checks.ExpectEq(cfg.m_showToastsMs.Value(), -5, "ShowToastsMs");
            const std::string text = cfg.ToString();
            // The double prints without trailing zeros, so 1.5 comes out as it was written.
            checks.ExpectEq(PrintedLine(text, "UiDpiScale"), std::string("UiDpiScale = 1.5"), "printed double");
            checks.ExpectEq(PrintedLine(text, "CommandServerPort"),
                            std::string("CommandServerPort = 8080    //Port for Commands Server, 0 - will not launch server"),
                            "printed ushort");
        })},
        {"-1 wraps for unsigned options", std::string("CommandServerPort = -1\nUserInfoPollingInterval = -1\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // Values are taken modulo the type's range: 65536 - 1 is 65535, and 4294967296 - 1 is
            // 4294967295. Numbers too large for the type are refused instead, as the conversion
            // tests show.
            checks.ExpectEq(cfg.m_commandServerPort.Value(), (unsigned short)65535, "CommandServerPort");
            checks.ExpectEq(cfg.m_userInfoPollingInterval.Value(), 4294967295u, "UserInfoPollingInterval");
        })},
        {"a wide string keeps every byte as one character", std::string("LogToFile = \xC0\xE9 logs\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // The two bytes C0 E9 become two characters of the same values and are not decoded as
            // UTF-8. The blank after '=' is dropped, the one inside the value stays.
            checks.ExpectEq(cfg.m_logToFile.Value(), std::wstring(L"\u00C0\u00E9 logs"), "LogToFile");
            // Printing narrows the characters again, so the original bytes appear between the
            // quotes.
            checks.ExpectEq(PrintedLine(cfg.ToString(), "LogToFile"),
                            std::string("LogToFile = \"\xC0\xE9 logs\"    //log to file, path to log output"),
                            "printed bytes");
        })},
        {"a map option holds its entries in key order", std::string("QuickDial = 2 = 200; 1 = 100\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // The line's first '=' ends the option's key; the rest, "2 = 200; 1 = 100", goes whole
            // to the map conversion, which splits it at ';' and then at '='.
            checks.ExpectEq(cfg.m_quickDial.Value(), AppConfig::StringMap{{"1", "100"}, {"2", "200"}}, "QuickDial");
            // The printed map is quoted and ends with "; " before the closing quote, a form that
            // reads back to the same entries.
            checks.ExpectEq(PrintedLine(cfg.ToString(), "QuickDial"),
                            std::string("QuickDial = \"1 = 100; 2 = 200; \"    "
                                        "//shortcuts for quick dial, format: shortcut = number [;]"),
                            "printed map");
        })},
        {"raw keys: undeclared ones are only read raw, every key asked is listed",
         std::string("VMwareModuleShowConsole = 1\nCrashReporterDebug = \"on\"\nLogToCout = True\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // Loading the options leaves the list empty: it records lookups through GetRawValue,
            // not the reading of declared options.
            checks.ExpectEq(cfg.RawValuesAccessList(), std::string(), "nothing asked yet");
            // Taken before the lookups below and checked after them.
            const std::string printed = cfg.ToString();
            checks.ExpectEq(cfg.GetRawValue("VMwareModuleShowConsole"), boost::optional<std::string>("1"), "raw");
            // Quotes are removed for raw values as well.
            checks.ExpectEq(cfg.GetRawValue("CrashReporterDebug"), boost::optional<std::string>("on"), "raw quoted");
            // The raw value is the text from the file, "True", although the option itself holds a
            // bool and would print 1.
            checks.ExpectEq(cfg.GetRawValue("LogToCout"), boost::optional<std::string>("True"), "raw declared key");
            checks.ExpectEq(cfg.GetRawValue("MaxLogsFiles"), boost::optional<std::string>(), "raw absent key");
            // The list is sorted and not in the order asked: VMwareModuleShowConsole was the first
            // lookup and comes last. MaxLogsFiles is listed although the file lacks it.
            checks.ExpectEq(cfg.RawValuesAccessList(),
                            std::string("CrashReporterDebug;LogToCout;MaxLogsFiles;VMwareModuleShowConsole"),
                            "asked keys");
            checks.ExpectEq(LineCount(printed), c_printedOptions, "printed lines");
            // A key that no option declares is left out of the printed text, even though it stands
            // in the file.
            checks.ExpectEq(PrintedLine(printed, "VMwareModuleShowConsole"), std::string(), "raw key printed");
        })},
        {"raw lookups from several threads are all recorded", std::string("Shared = 1\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // 4 threads with 200 rounds each make 800 lookups of the shared key and 800 of the
            // others.
            const int threadCount = 4, keysPerThread = 200;
            std::vector<std::thread> threads;
            // Several threads add to it at the same time, so it has to be atomic for the total to
            // be exact.
            std::atomic<int> found{0};
            for (int t = 0; t < threadCount; ++t)
            {
                // t is captured by value, as the loop changes it while the threads run.
                // keysPerThread needs no capture, being a const int with a constant initialiser.
                threads.emplace_back([&cfg, &found, t]
                {
                    for (int k = 0; k < keysPerThread; ++k)
                    {
                        if (cfg.GetRawValue("Shared")) ++found;
                        // The thread number in the name makes each of the 800 keys distinct, so a
                        // lost record shows up in the length of the list.
                        cfg.GetRawValue("Key" + std::to_string(t) + "_" + std::to_string(k));
                    }
                });
            }
            // Joined before the counter and the list are read, so all lookups have finished.
            // Destroying a std::thread that was not joined would end the process.
            for (std::thread& thread : threads) thread.join();
            checks.ExpectEq(found.load(), threadCount * keysPerThread, "lookups of a key in the file");
            const std::string list = cfg.RawValuesAccessList();
            // 800 distinct keys and "Shared", which is listed once despite its 800 lookups, make
            // 801 entries and so 800 separators.
            checks.ExpectEq(std::count(list.begin(), list.end(), ';'), std::ptrdiff_t(threadCount * keysPerThread),
                            "separators between the distinct keys asked");
        })},
        {"hidden options load but are never printed",
         std::string("PrivateLog = 1\nDbAlwaysEncrypted = 0\nPubNubDelayIntervalSec = 5\n"),
         Loaded([](const AppConfig& cfg, ChildChecks& checks)
        {
            // All three values differ from the defaults, which are false, true and 0, so they can
            // only have come from the file.
            checks.ExpectEq(cfg.m_privateLog.Value(), true, "PrivateLog");
            checks.ExpectEq(cfg.m_dbAlwaysEncrypted.Value(), false, "DbAlwaysEncrypted");
            checks.ExpectEq(cfg.m_pubNubDelayIntervalSec.Value(), 5u, "PubNubDelayIntervalSec");
            const std::string text = cfg.ToString();
            // Setting a hidden option doesn't make it appear; the count stays at 242.
            checks.ExpectEq(LineCount(text), c_printedOptions, "printed lines");
            for (const char* key : {"PrivateLog", "DbAlwaysEncrypted", "PubNubDelayIntervalSec"})
            {
                checks.ExpectEq(PrintedLine(text, key), std::string(), std::string(key) + " printed");
            }
        })},
    };

    TEST(AppConfigLoading, ConfigIniValuesReachTheOptions)
    {
        TestSupport::RunConfigScenarios(c_loadCases);
    }

    // In these cases the exception's type tells where loading stopped: IniFileParseError from
    // reading the file's syntax, BadLexicalCast from a scalar value and ESS::Exception from a map.
    // The message part shows which item or value was at fault, such as "2" for the map entry
    // without '='.
    const std::vector<ConfigScenario> c_refusedCases =
    {
        {"a section header", std::string("[default]\nLogToCout = true\n"),
         Refused(typeid(Utils::IniFileParseError), "Sections not allowed")},
        {"a section header after an item", std::string("LogToCout = true\n[main]\n"),
         Refused(typeid(Utils::IniFileParseError), "Sections not allowed")},
        {"a key written twice", std::string("LogToCout = 1\nLogToCout = 0\n"),
         Refused(typeid(Utils::IniFileParseError), "Duplicate item LogToCout")},
        {"yes for a bool", std::string("LogToCout = yes\n"), Refused(typeid(BadLexicalCast), "value 'yes'")},
        {"an empty bool", std::string("LogToCout =\n"), Refused(typeid(BadLexicalCast), "Can't cast ")},
        {"an int too large", std::string("MaxLogsFiles = 4294967296\n"), Refused(typeid(BadLexicalCast), "value '4294967296'")},
        {"a number followed by text", std::string("MAUStartTimeout = 30s\n"), Refused(typeid(BadLexicalCast), "value '30s'")},
        {"a blank inside a number", std::string("MAUStartTimeout = 3 0\n"), Refused(typeid(BadLexicalCast), "value '3 0'")},
        {"a map entry without '='", std::string("QuickDial = 1 = 100; 2\n"), Refused(typeid(ESS::Exception), "Can't find '=' in 2")},
        {"a map key written twice", std::string("QuickDial = 1 = 100; 1 = 200\n"),
         Refused(typeid(ESS::Exception), "Duplicate key '1'")},
        {"a folder named config.ini", boost::none, [](const ConfigFolder& dir, ChildChecks& checks)
        {
            // The scenario has no file text, so the name is free for a folder. Unlike a missing
            // config.ini, which gives the defaults, something there that is not a file is an
            // error.
            boost::filesystem::create_directories(dir.File("config.ini"));
            ExpectConfigRefused(checks, dir.Params(), typeid(Utils::IStoragable::IoError), "isn`t a file");
        }},
    };

    // A bad file or value ends the construction with the reader's or the
    // conversion's exception, and no configuration is published.
    TEST(AppConfigLoading, BadFileOrValueRaisesAndPublishesNothing)
    {
        TestSupport::RunConfigScenarios(c_refusedCases);
    }

    // Which file is read: config.ini in the base folder without a name, the
    // named file otherwise (a relative name from the executable's folder).
    TEST(AppConfigLoading, FileIsFoundByNameOrInTheBaseFolder)
    {
        TestSupport::DeathTestFolder folder;
        const struct
        {
            std::string name;
            std::string configName;     // a file of the scenario's folder; empty: no name
            bool nameFromExe;           // the name relative to the executable's folder
            // "." is the scenario's folder itself, whose config.ini holds 3; "empty" names a
            // folder inside it for which the test writes no file.
            std::string baseDir;        // a folder inside the scenario's folder
            // Affects named files: without a name a missing config.ini still gives the defaults,
            // as the last case shows.
            bool mustExist;
            // Tells which file was read: 3 for config.ini, 7 for custom.ini, 9 for the name beyond
            // ASCII, and 0, the option's default, for none.
            int maxLogsFiles;
        } cases[] =
        {
            {"no name: config.ini of the base folder", "", false, ".", false, 3},
            {"absolute name", "custom.ini", false, ".", false, 7},
            {"relative name from the executable's folder", "custom.ini", true, ".", false, 7},
            {"a name beyond ASCII is a UTF-8 path", "cust\xC3\xB6m.ini", false, ".", false, 9},
            {"a named file, not config.ini of the base folder", "custom.ini", false, "empty", true, 7},
            {"a missing named file without must-exist: defaults", "missing.ini", false, ".", false, 0},
            {"no name and no file, even with must-exist: defaults", "", false, "empty", true, 0},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE(c.name);
            // One child per case, because the configuration can be set only once in a process. The
            // lambda captures by reference and runs while c and folder still exist.
            RunInOwnProcess([&](ChildChecks& checks)
            {
                // The case's index names its folder, so the files of one case can't be picked up
                // by another.
                const ConfigFolder dir(folder.File(std::to_string(i)), std::string("MaxLogsFiles = 3\n"));
                // All three files exist in each case, so a wrong choice shows as another file's
                // number and not as a missing file.
                Utils::StringToFile(dir.File("custom.ini"), "MaxLogsFiles = 7\n");
                Utils::StringToFile(dir.File("cust\xC3\xB6m.ini"), "MaxLogsFiles = 9\n");

                AppConfigParams params;
                params.m_baseDir = dir.File(c.baseDir);
                params.m_mustExist = c.mustExist;
                // Without a configured name m_configName stays as it was constructed, and the base
                // folder decides.
                if (!c.configName.empty())
                {
                    const std::string path = dir.File(c.configName);
                    // In the relative case the same file is reached by a path from the
                    // executable's folder, which fails if the name is resolved from the working
                    // directory or from m_baseDir.
                    params.m_configName = ToWide(c.nameFromExe ? RelativeToExe(path) : path);
                }
                const AppConfig& cfg = AppConfigInstanceSet(params);
                checks.ExpectEq(cfg.m_maxLogsFiles.Value(), c.maxLogsFiles, "MaxLogsFiles");
            });
        }
    }

    // The message names the path looked for and the file system's answer.
    TEST(AppConfigLoading, MissingNamedFileThatMustExistStopsTheProgram)
    {
        TestSupport::DeathTestFolder folder;
        // Nothing creates this file; the folder around it exists, so the file itself is what is
        // missing.
        const std::string missing = folder.File("custom.ini");
        const std::string relative = RelativeToExe(missing);
        // The message shows the executable's folder and the relative name simply joined, with any
        // "../" left in, so the expected text must not be normalised.
        const std::string joined = Utils::ExeName::Instance().ExePath().parent_path().string() + "/" + relative;
        // The wording for ENOENT comes from the system, so the expected text is asked from it and
        // not written out here.
        const std::string notFound = " (" + boost::system::error_code(ENOENT, boost::system::system_category()).message() + ")";
        // m_baseDir is left unset, since a given name doesn't use it. The call is expected to end
        // the process and not to throw.
        const auto make = [](const std::string& name)
        {
            AppConfigParams params;
            params.m_configName = ToWide(name);
            params.m_mustExist = true;
            AppConfigInstanceSet(params);
        };
        // Each entry gives a name, the action, the signal that must end the process and the texts
        // its output must contain, in that order.
        TestSupport::ExpectDeaths({
            {"absolute name", [&] { make(missing); }, SIGTERM,
             TestSupport::ContainsInOrder({"Failed to load custom config: " + missing + notFound, "CreateIniFile"})},
            {"relative name", [&] { make(relative); }, SIGTERM,
             TestSupport::ContainsInOrder({"Failed to load custom config: " + joined + notFound})},
        });
    }

    TEST(AppConfigInstance, MisuseIsFatal)
    {
        // Two of the cases below set a configuration from this folder. No config.ini is written
        // there, so the first call gets the defaults and it is the second step that fails.
        TestSupport::DeathTestFolder folder;
        TestSupport::ExpectDeaths({
            {"the instance before it is set", [] { AppConfigInstance(); }, SIGTERM,
             TestSupport::ContainsInOrder({"g_pCfg != 0"})},
            {"a second instance", [&]
             {
                 AppConfigParams params;
                 params.m_baseDir = folder.Path();
                 AppConfigInstanceSet(params);
                 // The first call has set g_pCfg, so this one trips the check that it is still 0.
                 AppConfigInstanceSet(params);
             }, SIGTERM, TestSupport::ContainsInOrder({"g_pCfg == 0"})},
            {"a second configuration object", [&]
             {
                 AppConfigParams params;
                 params.m_baseDir = folder.Path();
                 AppConfigInstanceSet(params);
                 // Building the object directly doesn't go through AppConfigInstanceSet, so it is
                 // stopped by another check, on the function for raw values, which may be
                 // registered once.
                 AppConfig second(params);
             }, SIGTERM, TestSupport::ContainsInOrder({"fn && !m_rawValueFn"})},
            {"an option without a value", [] { AppConfig::Option<int>().Value(); }, SIGTERM,
             TestSupport::ContainsInOrder({"m_value && \"Option value is empty\""})},
        });
    }

    // The dump is a config.ini that reads back to the same configuration.
    TEST(AppConfigDump, DumpReadsBackToTheSameConfiguration)
    {
        // Declared outside both child processes, so the file written by the first is still there
        // for the second.
        TestSupport::DeathTestFolder folder;
        const std::string dump = folder.File("dump.ini");
        RunInOwnProcess([&](ChildChecks& checks)
        {
            // The values cover what could get lost on the way: a map, a byte above 127 in a wide
            // string, a blank inside a string, a double without an exact binary form and a hidden
            // option.
            const ConfigFolder dir(folder.File("first"),
                                   std::string("LogToCout = 1\nQuickDial = 1 = 100; 2 = 200\n"
                                               "LogToFile = \"\xC0 logs\"\nPlatformServer = \"a b\"\n"
                                               "UiDpiScale = 0.1\nPrivateLog = 1\n"));
            const AppConfig& cfg = AppConfigInstanceSet(dir.Params());
            // The name is relative to the executable's folder, and the next line finds the file at
            // the full path, so the dump resolves names in the same way as the loading does.
            cfg.DumpConfigToFile(RelativeToExe(dump));
            checks.ExpectEq(Utils::StringWithContentsOfFile(dump), cfg.ToString(), "dumped text");
        });
        // A second process is needed, since the first one already holds its configuration.
        RunInOwnProcess([&](ChildChecks& checks)
        {
            AppConfigParams params;
            // The dump is loaded as a named file by its full path.
            params.m_configName = ToWide(dump);
            const AppConfig& cfg = AppConfigInstanceSet(params);
            // Equal texts mean that quotes, the "//" descriptions and the map's closing "; " are
            // all understood by the reader. Options at their default are in the dump as well, so
            // they are read back too.
            checks.ExpectEq(cfg.ToString(), Utils::StringWithContentsOfFile(dump), "configuration read from the dump");
            // The first configuration had PrivateLog = 1, but its line is missing from the dump,
            // so the default false applies. Since hidden options are not printed, the comparison
            // above can't show this difference.
            checks.ExpectEq(cfg.m_privateLog.Value(), false, "a hidden option is not dumped");
        });
    }
}
