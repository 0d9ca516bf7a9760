// The application set-up in every mode (the plug-in's VdiModuleOrvane with
// VMware first), its answers from the configuration or the brand, the log
// profile and the bridge module's debug marker. The set-up, the
// configuration and the resources router exist once per process, so every
// scenario runs in a process of its own. A brand loads only where the
// operating system has its placeholder: its whole road runs under a Windows
// description of the system.

#include "ZandorAppSetup/AppSetup.h"
#include "ZandorAppSetup/AppEnv.h"
#include "ZandorAppSetup/SetupScenario.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/ResourcesRouter.h"
#include "Brand/BrandConfig.h"
#include "Brand/BrandIniFixture.h"
#include "ESS/Exceptions.h"
#include "Platform/OsVersion.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/LexicalCast.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using AppUtils::ZandorAppMode;
    using TestSupport::ChildChecks;
    using ZandorAppSetup::AppSetup;
    using ZandorAppSetup::AppSetupParams;
    using ZandorAppSetup::VdiMode;
    using ZandorAppSetupTest::RunScenarios;
    using ZandorAppSetupTest::SetupScenario;

    // Passing this to Branded selects Bridge mode and adds Bridge/Mapi64 below the brand's company
    // and application folders; Branded without it ends at the application folder.
    const ZandorAppSetup::BridgeType c_mapi64(ZandorAppSetup::BridgeType::Mapi64);

    // Only the type is filled in, which is enough for a brand to load. It takes effect through an
    // OsVersionOverride that has to be alive while the set-up runs.
    Platform::OsVersionInfo Windows()
    {
        Platform::OsVersionInfo info;
        info.type = Platform::OsVersionInfo::TypeWindows;
        return info;
    }

    // The brand US with its own section, whose answers differ from the
    // defaults of the options.
    std::string BrandIni()
    {
        // SyncLanguages = 0 and the two-server list are read back by the brand rows below. The
        // bytes D0 B4 are UTF-8 for U+0434, so the collection path also shows that the file's text
        // is decoded rather than widened byte by byte.
        return TestBrand::FullBrandIni(TestBrand::BrandsSection(
            "US", "[US]\nURLPlatformServer = \"main = host.one; host.two\"\nSyncLanguages = 0\n"
                  "URLUpdateServer = \"https://brand-upd\"\nDataCollectionPath = /brand/\xd0\xb4\n"));
    }

    // The text of the exception that leaves the set-up; no set-up is published.
    std::wstring SetUpFailure(const AppSetupParams& params)
    {
        // Folds three outcomes into one string, so that a single comparison by the caller tells a
        // refusal with the right message from a set-up that succeeded or was left half done. An
        // exception that is not an ESS::Exception passes through to the caller.
        try
        {
            ZandorAppSetup::AppSetupInstanceSet(params);
        }
        catch (const ESS::Exception& e)
        {
            // A set-up that throws must leave no instance behind. If one is there, the marker text
            // replaces the message and the caller's comparison fails.
            return ZandorAppSetup::AppSetupInstanceInitialized() ? L"<published>" : e.Msg();
        }
        // Reached when nothing was thrown; the text differs from the messages the callers expect,
        // so an unexpected success fails their check too.
        return L"<set up>";
    }
}

TEST(AppSetup, PluginSetUp)
{
    RunScenarios({
        {"plug-in parameters", [](const std::string& dir, ChildChecks& checks)
        {
            // The scenario comes before the set-up because its text is what the set-up reads as
            // config.ini; the value 7 is looked up again below.
            const SetupScenario scenario(dir, "MaxLogsFiles = 7");
            checks.Expect(!ZandorAppSetup::AppSetupInstanceInitialized(), "no set-up before");
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            // Addresses are compared, not contents: the reference returned by the set-up and the
            // one from the global accessor must be the same object.
            checks.Expect(&setup == &ZandorAppSetup::AppSetupInstance(), "published");
            checks.Expect(AppUtils::AppConfigInstance().m_maxLogsFiles.Value() == 7, "config.ini read");
            checks.Expect(!setup.BrandConfigAvailable(), "no brand");
            // Plugin() without arguments means VdiModuleOrvane with VMware. Its sub-folder is
            // called Universal, unlike Citrix, whose sub-folder bears the mode's own name.
            const fs::path data = scenario.dataRoot / "ZevAppVdiModule" / "Universal";
            checks.ExpectEq(setup.Paths().DataPath().string(), data.string(), "data folder");
            checks.Expect(fs::is_directory(data), "data folder created");
            checks.ExpectEq(setup.Paths().ReportPath().string(), (data / "CrashReports").string(), "reports");

            // The resources router: the default locations, the relative one
            // taken from the program folder.
            const auto& paths = AppUtils::ResourcesRouter::Instance().Paths();
            checks.ExpectEq(paths.size(), std::size_t(3), "locations");
            checks.ExpectEq(paths[0].GetPath().string(), std::string(":/brand"), "first location");
            // The location is joined to the program folder as text and not normalised, so both the
            // ".." and the trailing slash are part of the expected string.
            checks.ExpectEq(paths[2].GetPath().string(), (scenario.programDir / "../Resources/").string(),
                            "relative location");
        }},
        {"configured locations: every one that begins with \":\" is kept", [](const std::string& dir,
                                                                               ChildChecks& checks)
        {
            const SetupScenario scenario(dir, "ResourcesPaths = \":brand; :/qt/; qrc:///q/; Res; /abs/res\"");
            ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            std::vector<std::string> locations;
            for (const Utils::Path& path : AppUtils::ResourcesRouter::Instance().Paths())
            {
                locations.push_back(path.GetPath().string());
            }
            // The whole list is compared, so the order of the locations counts as well as their
            // text.
            checks.ExpectEq(locations,
                            std::vector<std::string>{":brand", ":/qt/", ":/q/", (scenario.programDir / "Res").string(),
                                                     "/abs/res"},
                            "locations");
        }},
        {"environment record", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            // The environment record is filled from the set-up, so code that reads the record and
            // code that asks the set-up see the same data folder.
            checks.ExpectEq(AppUtils::AppEnvInstance().m_dataPath, setup.Paths().DataPath(), "data folder");
            checks.Expect(&AppUtils::AppEnvInstance() == &AppUtils::AppEnvInstance(), "one record");
        }},
        {"VdiModule with Citrix", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            const AppSetup& setup =
                ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin(ZandorAppMode::VdiModule, VdiMode::Citrix));
            // The application mode picks the first folder and the VDI mode the second: VdiModule
            // gives ZevSpVdiModule where VdiModuleOrvane gives ZevAppVdiModule.
            checks.ExpectEq(setup.Paths().DataPath().string(),
                            (scenario.dataRoot / "ZevSpVdiModule" / "Citrix").string(), "data folder");
        }},
        {"VdiModuleOrvane with NonActive", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(
                scenario.Plugin(ZandorAppMode::VdiModuleOrvane, VdiMode::NonActive));
            // NonActive has no sub-folder, and asking VdiPaths for one ends the process, as the
            // misuse test shows. The set-up therefore has to stop at the mode's folder without
            // asking.
            checks.ExpectEq(setup.Paths().DataPath().string(), (scenario.dataRoot / "ZevAppVdiModule").string(),
                            "no sub-folder");
        }},
        {"a bad config.ini is refused", [](const std::string& dir, ChildChecks& checks)
        {
            // "many" cannot be converted to a number. The error leaves through AppSetupInstanceSet
            // instead of being replaced by the option's default.
            const SetupScenario scenario(dir, "MaxLogsFiles = many");
            bool refused = false;
            try
            {
                ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            }
            catch (const BadLexicalCast&)
            {
                refused = true;
            }
            checks.Expect(refused, "BadLexicalCast");
            // The instance may be published only once the configuration has been read; otherwise
            // later callers would find a set-up that had failed.
            checks.Expect(!ZandorAppSetup::AppSetupInstanceInitialized(), "no set-up published");
        }},
    });
}

TEST(AppSetup, BrandedModes)
{
    RunScenarios({
        {"no brand.ini", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            // The branded modes cannot do without brand.ini, whereas the plug-in's set-up above
            // goes through with no brand at all.
            checks.ExpectEq(SetUpFailure(scenario.Branded()),
                            std::wstring(L"brand.ini is in none of the resource locations"), "refused");
        }},
        {"a brand loads up to the operating-system placeholder", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            scenario.WriteBrandIni(BrandIni());
            // The file is found this time, so the refusal comes from a later step than in the row
            // before. No Windows description is in force here, which is the one difference from
            // the next row's set-up.
            checks.ExpectEq(SetUpFailure(scenario.Branded(c_mapi64)), std::wstring(L"Unknown OS type."), "refused");
        }},
        {"names and answers from the brand", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            scenario.WriteBrandIni(BrandIni());
            // The override has to be made before the set-up, because the brand is loaded during
            // that call. It stays in force until the end of the row.
            const Platform::OsVersionOverride windows(Windows());
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Branded(c_mapi64));
            checks.Expect(setup.BrandConfigAvailable(), "brand");
            checks.ExpectEq(setup.BrandConfig().GetBrand().m_name, std::string("US"), "current brand");
            // The four levels come from two sources: "Acme" and "Acme Phone" are names from the
            // brand, while "Bridge" and "Mapi64" come from the application mode and the bridge
            // type.
            const fs::path data = scenario.dataRoot / "Acme" / "Acme Phone" / "Bridge" / "Mapi64";
            checks.ExpectEq(setup.Paths().DataPath().string(), data.string(), "company and application folders");
            checks.Expect(fs::is_directory(data), "data folder created");

            // The brand's "main = host.one; host.two" is split at the semicolon. A piece with "="
            // gives a name and a host; a piece without it serves as both. The default server is
            // the host of the first entry, here host.one and not its name "main".
            const AppSetup::PlatformServers servers = {{"main", "host.one"}, {"host.two", "host.two"}};
            checks.ExpectEq(setup.GetPlatformServersList(), servers, "platform servers");
            checks.ExpectEq(setup.GetDefaultPlatformServer(), std::string("host.one"), "default server");
            checks.Expect(!setup.SyncLanguages(), "sync languages");
            checks.Expect(setup.DataCollectionEnabled(), "data collection");
            checks.ExpectEq(setup.UrlUpdateServer(), std::string("https://brand-upd"), "update server");
            // D0 B4 decodes to U+0434: the low five bits of D0 (10000) followed by the low six
            // bits of B4 (110100) make 0x434.
            checks.ExpectEq(setup.DataCollectionPath().first, std::wstring(L"/brand/\u0434"), "collection path");
            // The second member tells where the path came from: false for the brand, true for the
            // configuration.
            checks.Expect(!setup.DataCollectionPath().second, "from the brand");
        }},
        {"options win over the brand", [](const std::string& dir, ChildChecks& checks)
        {
            // The same brand file is used as in the row before, but each option here contradicts
            // the answer the brand gave there, for example SyncLanguages true against 0. An answer
            // taken from the wrong source therefore shows up.
            const SetupScenario scenario(dir,
                "PlatformServer = opt\nSyncLanguages = true\nDataCollectionEnabled = 0\n"
                "UrlUpdateServer = \"https://opt\"\nDataCollectionPath = /opt\n");
            scenario.WriteBrandIni(BrandIni());
            const Platform::OsVersionOverride windows(Windows());
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Branded());
            // With no bridge type the mode is Softphone, and the data folder ends at the
            // application's name.
            checks.ExpectEq(setup.Paths().DataPath().string(), (scenario.dataRoot / "Acme" / "Acme Phone").string(),
                            "Softphone folder");
            checks.ExpectEq(setup.GetDefaultPlatformServer(), std::string("opt"), "default server");
            checks.Expect(setup.SyncLanguages(), "sync languages");
            checks.Expect(!setup.DataCollectionEnabled(), "data collection");
            checks.ExpectEq(setup.UrlUpdateServer(), std::string("https://opt"), "update server");
            checks.ExpectEq(setup.DataCollectionPath().first, std::wstring(L"/opt"), "collection path");
            checks.Expect(setup.DataCollectionPath().second, "from the configuration");
        }},
    });
}

// These rows use the plug-in's parameters, so there is no brand to fall back on and the answers
// rest on the configuration and built-in defaults.
TEST(AppSetup, AnswersFromTheConfiguration)
{
    RunScenarios({
        {"options set", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir,
                "QuickDial = 1 = 100; 2 = 200\n"
                "PlatformServer = \"main = host.one ; host.two;;=;a=b=c;name=\"\n"
                "SyncLanguages = true\nDataCollectionEnabled = 0\nUrlUpdateServer = \"https://upd\"\n"
                "DataCollectionPath = /var/\xd0\xb4\n"
                "PlatformSslCertValidationMode = Forced\n");
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            // The option "1 = 100; 2 = 200" is split into key and number pairs with the blanks
            // trimmed, so key "2" gives "200". A key that is not in the list gives an empty
            // string, not an error.
            checks.ExpectEq(setup.QuickDial("2"), std::string("200"), "quick dial");
            checks.ExpectEq(setup.QuickDial("3"), std::string(), "quick dial of an unknown key");
            // Six pieces go in and three come out. "main = host.one " is trimmed into name and
            // host, and "host.two" stands for both. The empty piece and "=" are dropped, and so is
            // "a=b=c" with its two equals signs. "name=" has no host, so its name is used for
            // both.
            const AppSetup::PlatformServers expected = {
                {"main", "host.one"}, {"host.two", "host.two"}, {"name", "name"}};
            checks.ExpectEq(setup.GetPlatformServersList(), expected, "platform servers");
            checks.ExpectEq(setup.GetDefaultPlatformServer(), std::string("host.one"), "default server");
            checks.Expect(setup.SyncLanguages(), "sync languages");
            checks.Expect(!setup.DataCollectionEnabled(), "data collection");
            checks.ExpectEq(setup.UrlUpdateServer(), std::string("https://upd"), "update server");
            checks.ExpectEq(setup.DataCollectionPath().first, std::wstring(L"/var/\u0434"), "collection path");
            checks.Expect(setup.DataCollectionPath().second, "from the configuration");
            checks.ExpectEq(setup.GetSslValidationMode().ToString(), std::string("Forced"), "ssl mode");
        }},
        {"ssl mode names are exact", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir, "PlatformSslCertValidationMode = forced");
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            // A name that does not match, here by its case alone, falls back to Default without an
            // error. This differs from a number option such as MaxLogsFiles, where a bad value
            // stops the set-up.
            checks.ExpectEq(setup.GetSslValidationMode().ToString(), std::string("Default"), "ssl mode");
        }},
        {"servers without a usable piece", [](const std::string& dir, ChildChecks& checks)
        {
            // The text splits into an empty piece, "=" and another empty piece, all of which are
            // dropped. Asking for the default server of an empty list must give an empty string.
            const SetupScenario scenario(dir, "PlatformServer = ;=;");
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            checks.ExpectEq(setup.GetDefaultPlatformServer(), std::string(), "no default server");
        }},
    });
}

TEST(AppSetup, LogProfile)
{
    // The first two rows fix the defaults: 20 files, 750 MB and no disk minimum normally, against
    // 60 MB and 512 MB on the thin client. The other two show that each option is judged by
    // itself: -5 is not accepted and becomes 20, while the 100 beside it is kept.
    const struct
    {
        std::string configIni;
        bool thinClient;
        std::wstring expected;
    } cases[] = {
        {"", false, L"MaxLogsFiles = 20\nMaxLogsSizeMb = 750\nMinDiskSpaceToLogMb = 0"},
        {"", true, L"MaxLogsFiles = 20\nMaxLogsSizeMb = 60\nMinDiskSpaceToLogMb = 512"},
        {"MaxLogsFiles = -5\nMaxLogsSizeMb = 100", true,
         L"MaxLogsFiles = 20\nMaxLogsSizeMb = 100\nMinDiskSpaceToLogMb = 512"},
        {"MaxLogsFiles = 3\nMinDiskSpaceToLogMb = 9", false,
         L"MaxLogsFiles = 3\nMaxLogsSizeMb = 750\nMinDiskSpaceToLogMb = 9"},
    };
    // One folder serves all the rows; the row's index as a name keeps their configurations and
    // data apart.
    const TestSupport::DeathTestFolder folder;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.configIni);
        // A second AppSetupInstanceSet in one process is fatal, so the loop cannot run its rows in
        // this one. Results go through ChildChecks because a gtest expectation that fails in
        // another process would not count here.
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            const SetupScenario scenario(folder.File(std::to_string(i)), c.configIni);
            const AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            // The thin client only for the profile: its data root is a
            // machine folder that a test must not create.
            std::optional<Platform::OsVersionOverride> thin;
            // An optional is used so that the override can be ended by hand while the set-up lives
            // on. In the ordinary rows it stays empty and the reset below does nothing.
            if (c.thinClient)
            {
                Platform::OsVersionInfo info;
                info.type = Platform::OsVersionInfo::TypeDellThinOs;
                thin.emplace(info);
            }
            checks.ExpectEq(setup.GetLogProfile().ToString(), c.expected, "profile");
            // With the thin client gone, a profile worked out afresh would go back to 750 MB and a
            // minimum of 0 in the second row. Getting 60 and 512 again shows that the first answer
            // was stored.
            thin.reset();
            checks.ExpectEq(setup.GetLogProfile().ToString(), c.expected, "fixed at the first call");
        });
    }
}

TEST(AppSetup, OrvaneDebugMarker)
{
    // The marker is looked for two levels above the data folder. With VMware that folder is
    // ZevAppVdiModule/Universal, so the marker lies in the data root. NonActive has no sub-folder,
    // so the same two steps lead to the data root's parent, hence the "../" in its row. The name
    // is accepted with or without a dot before "Debug".
    const struct
    {
        std::string what;
        ZandorAppMode mode;
        VdiMode vdi;
        std::string marker;      // relative to the data root; empty: none
        // Chooses between a folder and a file as the marker; it has no meaning in a row whose
        // marker is empty.
        bool folder;
        bool expected;
    } cases[] = {
        {"no marker", ZandorAppMode::VdiModuleOrvane, VdiMode::VMware, "", false, false},
        {"file marker", ZandorAppMode::VdiModuleOrvane, VdiMode::VMware, "ZevAppVdiModuleDebug", false, true},
        {"folder marker", ZandorAppMode::VdiModuleOrvane, VdiMode::VMware, "ZevAppVdiModule.Debug", true, true},
        {"marker one level up without sub-folder", ZandorAppMode::VdiModuleOrvane, VdiMode::NonActive,
         "../ZevAppVdiModuleDebug", false, true},
        {"other mode", ZandorAppMode::VdiModule, VdiMode::VMware, "ZevAppVdiModuleDebug", false, false},
    };
    const TestSupport::DeathTestFolder folder;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            const SetupScenario scenario(folder.File(std::to_string(i)));
            ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin(c.mode, c.vdi));
            // Asked once before the marker exists, so that an answer kept from this first call
            // would make the marker rows fail below.
            checks.Expect(!ZandorAppSetup::OrvaneVdiDebugMode(), "no marker yet");
            if (!c.marker.empty())
            {
                // The data root is a folder inside the scenario's own, so even the marker with
                // "../" stays within this row's folder and cannot be seen by another row.
                const fs::path marker = scenario.dataRoot / c.marker;
                if (c.folder) fs::create_directories(marker);
                else Utils::StringToFile(marker.string(), "");
            }
            // The same process and the same set-up now have to notice the new marker, unlike the
            // log profile, which is fixed at its first call. In VdiModule mode the answer stays
            // false although the marker is there.
            checks.ExpectEq(ZandorAppSetup::OrvaneVdiDebugMode(), c.expected, "asked at every call");
        });
    }
}

namespace
{
    // An exit handler registered before the record is made runs after
    // everything made later has been destroyed.
    void PrintEnvironmentAtExit()
    {
        // The pointer leads straight into the record's own path, so the record has to be intact at
        // this moment. The output goes to stderr because that is the stream a gtest death test
        // matches.
        std::fprintf(stderr, "data folder at exit: %s\n", AppUtils::AppEnvInstance().m_dataPath.c_str());
    }
}

// The process-wide environment record is never destroyed: a late caller at
// the process's end still reads it.
TEST(AppSetup, EnvironmentRecordOutlivesTheProcessEnd)
{
    const TestSupport::DeathTestFolder folder;
    const std::string dir = folder.File("late");
    // Worked out here because the scenario object is made only in the child. It repeats the
    // scenario's layout, with "data" as the data root, and has to follow if that layout changes.
    const fs::path data = fs::path(dir) / "data" / "ZevAppVdiModule" / "Universal";
    // The order inside the child matters. Exit handlers and the destruction of static objects run
    // in reverse order, so the handler is registered before the set-up makes the record. std::exit
    // runs the handlers but does not unwind the stack, so the scenario is not destroyed first.
    // Both lines must appear, in this order and with the same path.
    EXPECT_EXIT(
        {
            std::atexit(&PrintEnvironmentAtExit);
            const SetupScenario scenario(dir);
            ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            std::fprintf(stderr, "data folder: %s\n", AppUtils::AppEnvInstance().m_dataPath.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        TestSupport::ContainsInOrder({"data folder: " + data.string() + "\n",
                                      "data folder at exit: " + data.string() + "\n"}));
}

TEST(AppSetup, MisuseIsFatal)
{
    const TestSupport::DeathTestFolder folder;
    // The texts are the failed conditions as they are printed, so rewording a condition in the
    // set-up code, even in its spacing, means changing its row here.
    const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text}); };
    // A row gives its name, the action, the signal that must end the process and the text to find
    // in its output. Rows that get as far as a set-up have a folder of their own; the others fail
    // before they touch the disk.
    TestSupport::ExpectDeaths({
        {"instance before set-up", [] { ZandorAppSetup::AppSetupInstance(); }, SIGTERM, fatal("g_pAppSetup")},
        {"debug marker before set-up", [] { ZandorAppSetup::OrvaneVdiDebugMode(); }, SIGTERM, fatal("g_pAppSetup")},
        {"environment before set-up", [] { AppUtils::AppEnvInstance(); }, SIGTERM, fatal("g_pAppSetup")},
        {"second set-up", [&] {
             // The scenario has to be a valid one: the first call must succeed, so that it is the
             // second that finds an instance already published.
             const SetupScenario scenario(folder.File("second"));
             ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
             ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
         }, SIGTERM, fatal("!g_pAppSetup")},
        {"configuration made before", [&] {
             // The set-up makes the configuration itself and refuses one that somebody else has
             // made, even from the same program folder.
             const SetupScenario scenario(folder.File("config"));
             AppUtils::AppConfigParams params;
             params.m_baseDir = scenario.programDir.string();
             AppUtils::AppConfigInstanceSet(params);
             ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
         }, SIGTERM, fatal("!AppUtils::AppConfigInstanceInitialized()")},
        {"VDI parameters for Softphone", [] {
             // The constructor itself checks the mode against its VDI parameters, so no set-up is
             // needed to reach the failure.
             AppSetupParams(L"config.ini", L"", L"", ZandorAppMode::Softphone, VdiMode::VMware, "/");
         }, SIGTERM, fatal("IsVdi()")},
        {"bridge type outside Bridge mode", [] {
             // These parameters are valid and the object is made; it is the question about a
             // bridge type that is refused in a VDI mode.
             AppSetupParams(L"c", L"", L"", ZandorAppMode::VdiModule, VdiMode::VMware, "/").GetBridgeType();
         }, SIGTERM, fatal("m_appMode == ZandorAppMode::Bridge")},
        {"sub-folder of NonActive", [] {
             ZandorAppSetup::VdiPaths::GetVdiRelativePathByType(VdiMode::NonActive);
         }, SIGTERM, fatal("t != VdiMode::NonActive")},
        {"sub-folder of None", [] {
             ZandorAppSetup::BridgePaths::GetBridgeRelativePathByType(ZandorAppSetup::BridgeType::None);
         }, SIGTERM, fatal("t != BridgeType::None")},
        {"brand parameters for a VDI mode", [] {
             // This is the other constructor, which takes an optional bridge type in place of the
             // VDI mode, and it refuses the VDI modes in turn.
             AppSetupParams(L"config.ini", ZandorAppMode::VdiModule, boost::none, "/");
         }, SIGTERM, fatal("!IsVdi()")},
        {"Bridge mode without a bridge type", [] {
             // In Bridge mode the optional bridge type has to be filled, since the data folder's
             // last level is taken from it.
             AppSetupParams(L"config.ini", ZandorAppMode::Bridge, boost::none, "/");
         }, SIGTERM, fatal("( m_appMode == ZandorAppMode::Bridge && m_bridgeType && !m_vdiMode )")},
        {"brand answer without option or brand", [&] {
             // The set-up succeeds with neither a brand nor the UrlUpdateServer option. The
             // failure comes when the answer is asked for, because nothing is left to take it
             // from.
             const SetupScenario scenario(folder.File("brand"));
             ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin()).UrlUpdateServer();
         }, SIGTERM, fatal("m_brandConfig")},
        {"enumeration index out of range", [] {
             // VMware, Citrix and NonActive take three places counted from zero, so 3 is the first
             // index past the end.
             ZandorAppSetup::VdiMode mode;
             mode.SetValueIndex(3);
         }, SIGTERM, fatal("RawInfo().IsValidIndex(val)")},
    });
}

TEST(AppSetup, SubFolderNames)
{
    // These lookups need no set-up, so they run in the test's own process. NonActive and None are
    // left out because asking for their sub-folders is fatal.
    EXPECT_EQ(ZandorAppSetup::VdiPaths::GetVdiRelativePathByType(VdiMode::Citrix), L"Citrix");
    EXPECT_EQ(ZandorAppSetup::BridgePaths::GetBridgeRelativePathByType(ZandorAppSetup::BridgeType::Mapi64),
              L"Mapi64");
}
