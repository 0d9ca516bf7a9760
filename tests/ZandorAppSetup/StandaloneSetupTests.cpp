// The set-up that a named entry makes for itself in a bare process: the
// VMware module's set-up and logging from "config.ini" beside the program,
// once; a process already configured keeps its own. Each scenario in a
// process of its own.

#include "ZandorAppSetup/StandaloneSetup.h"

#include "AppUtils/AppConfig.h"
#include "ZandorAppSetup/SetupScenario.h"

namespace
{
    using ZandorAppSetupTest::ChildChecks;
    using ZandorAppSetupTest::RunScenarios;
    using ZandorAppSetupTest::SetupScenario;
}

// The returned pointer tells the cases apart: non-null when the call itself made the set-up, null
// when one was already there.
TEST(StandaloneSetup, SetsUpABareProcessOnceAndLeavesAConfiguredOneAlone)
{
    RunScenarios({
        {"a bare process", [](const std::string& dir, ChildChecks& checks)
        {
            // Must come before the call under test: the constructor writes config.ini and points
            // the data root and the program path at this scenario's folders. The 7 is read back
            // below through m_maxLogsFiles, which ties the configuration to this file.
            const SetupScenario scenario(dir, "MaxLogsFiles = 7");
            // Held to the end of the scenario, so the second call below runs while the first
            // result still exists.
            const auto logging = ZandorAppSetup::SetupWhenAlone();
            checks.Expect(logging != nullptr, "logging set up");
            checks.Expect(ZandorAppSetup::AppSetupInstanceInitialized(), "set-up published");
            const auto& setup = ZandorAppSetup::AppSetupInstance();
            checks.Expect(setup.Params().AppMode() == AppUtils::ZandorAppMode::VdiModule, "VMware module's mode");
            checks.Expect(AppUtils::AppConfigInstance().m_maxLogsFiles.Value() == 7, "config.ini beside the program");
            checks.Expect(setup.Paths().MainAppReportPath().filename() == "CrashReports", "report folder");
            checks.Expect(ZandorAppSetup::SetupWhenAlone() == nullptr, "a second call makes nothing");
        }},
        {"a bare process in the mode its entry asks for", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            // Without arguments the mode is VdiModule, as the first scenario checks, so an ignored
            // argument would show here.
            const auto logging = ZandorAppSetup::SetupWhenAlone(AppUtils::ZandorAppMode::VdiModuleOrvane, false);
            checks.Expect(logging != nullptr, "logging set up");
            checks.Expect(ZandorAppSetup::AppSetupInstance().Params().AppMode() ==
                              AppUtils::ZandorAppMode::VdiModuleOrvane,
                          "the entry's mode");
        }},
        {"a process set up by its host", [](const std::string& dir, ChildChecks& checks)
        {
            const SetupScenario scenario(dir);
            // The host's set-up has to be published first, or the next call would find a bare
            // process.
            const auto& setup = ZandorAppSetup::AppSetupInstanceSet(scenario.Plugin());
            checks.Expect(ZandorAppSetup::SetupWhenAlone() == nullptr, "nothing made");
            // Compares addresses, so even a replacement with equal parameters would fail.
            checks.Expect(&ZandorAppSetup::AppSetupInstance() == &setup, "the host's set-up kept");
        }},
    });
}
