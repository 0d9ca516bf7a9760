// The crash hook of a module: installed once, into the versioned report
// folder of the application mode; switched off by configuration; a second
// installation only logs. The hook, the configuration and the application
// set-up exist once per process, so every scenario runs in a process of its
// own.

#include "VdiCommon/CrashHook.h"

#include "AppUtils/AppBuildInfo.h"
#include "CrashReporter/CrHook.h"
#include "ESS/ErrorsSubsystem.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/LogCapture.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using AppUtils::ZandorAppMode;
    using ZandorAppSetup::VdiMode;

    // A program folder holding config.ini, the per-user data root beside it,
    // and the application set-up made from them in the given mode. Records
    // of the log root are captured from then on.
    class HookScenario
    {
    public:
        HookScenario(const fs::path& dir, const std::string& configIni, ZandorAppMode mode, VdiMode vdiMode)
            : m_programDir(dir / "program")
        {
            fs::create_directories(m_programDir);
            Utils::StringToFile((m_programDir / "config.ini").string(), configIni);
            setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
            // Named in full: a relative name would be taken from the test
            // program's own folder.
            ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
                (m_programDir / "config.ini").wstring(), L"", L"", mode, vdiMode, m_programDir));
            ZevLogV2::DeleteDefaultTmpFile();
            ZevLogV2::Instance().ChangeDirections([this](ZevLogV2::LogDirections& dirs) {
                dirs.Clear();
                dirs.Add(LogTest::MakeDirection("capture", m_capture.formatter, m_capture.device));
            });
        }

        // The info records since then, "<node path>|Info|<text>".
        std::vector<std::string> InfoLines() const
        {
            std::vector<std::string> res;
            for (const std::wstring& l : m_capture.device->lines)
            {
                if (l.find(L"|Info|") != std::wstring::npos) res.emplace_back(l.begin(), l.end());
            }
            return res;
        }

    private:
        struct Capture
        {
            boost::shared_ptr<LogTest::CaptureFormatter> formatter = boost::make_shared<LogTest::CaptureFormatter>();
            boost::shared_ptr<LogTest::CaptureDevice> device = boost::make_shared<LogTest::CaptureDevice>();
        };

        fs::path m_programDir;
        Capture m_capture;
    };

    TEST(CrashHookTests, InstalledOnceUnlessTheConfigurationSwitchesItOff)
    {
        const TestSupport::DeathTestFolder folder;
        struct Case
        {
            std::string name;
            std::string configIni;
            int calls;
            bool hookSet;
            std::vector<std::string> lines;
        };
        const std::vector<Case> cases = {
            {"disabled", "VdiCrashHookEnabled = false", 1, false,
             {"R|Info|InstallCrashHook: crash hook is disabled by config"}},
            {"installed", "", 1, true, {"R|Info|InstallCrashHook: installed"}},
            {"installed once", "FullCrashDump = true", 2, true,
             {"R|Info|InstallCrashHook: installed", "R|Info|InstallCrashHook: crash hook is already setup"}},
        };
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
                const HookScenario scenario(folder.File(std::to_string(i)), c.configIni,
                                            ZandorAppMode::VdiModuleOrvane, VdiMode::VMware);
                for (int n = 0; n < c.calls; ++n) VdiCommon::InstallCrashHook();
                checks.ExpectEq(CrashReporter::IsHookSet(), c.hookSet, "hook set");
                checks.ExpectEq(scenario.InfoLines(), c.lines, "log");
            });
        }
    }

    // A failure after the installation leaves its report in the mode's
    // report folder, under the build's version.
    TEST(CrashHookTests, ReportsGoToTheVersionedFolderOfTheMode)
    {
        const TestSupport::DeathTestFolder folder;
        struct Case
        {
            std::string name;
            ZandorAppMode mode;
            VdiMode vdiMode;
            fs::path reports;   // under the data root
        };
        const std::vector<Case> cases = {
            {"plug-in", ZandorAppMode::VdiModuleOrvane, VdiMode::VMware, "ZevAppVdiModule/Universal/CrashReports"},
            {"VDI module", ZandorAppMode::VdiModule, VdiMode::Citrix, "ZevSpVdiModule/Citrix/CrashReports"},
        };
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const fs::path dir = folder.File(std::to_string(i));
            TestSupport::ExpectDeath(
                [&] {
                    const HookScenario scenario(dir, "", c.mode, c.vdiMode);
                    VdiCommon::InstallCrashHook();
                    ESS_HALT(L"module failure");
                },
                SIGTERM, testing::HasSubstr("Aborted! "));
            const fs::path expected = dir / "data" / c.reports / AppUtils::AppBuildInfo().DevVersion();
            ASSERT_TRUE(fs::is_directory(expected)) << expected;
            const auto reports = std::distance(fs::directory_iterator(expected), fs::directory_iterator());
            EXPECT_EQ(reports, 1);
            const std::string text =
                Utils::StringWithContentsOfFile(fs::directory_iterator(expected)->path().string());
            EXPECT_THAT(text, testing::HasSubstr("module failure"));
        }
    }
}
