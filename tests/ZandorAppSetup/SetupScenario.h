#pragma once
// The folders of one application set-up scenario (with brand.ini where the
// default resource locations find it), and the runner that gives each
// scenario a process of its own (the set-up, the configuration and the
// resources router exist once per process). Test-thread only.

#include "ZandorAppSetup/AppSetup.h"

#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZandorAppSetupTest
{
    namespace fs = boost::filesystem;
    using AppUtils::ZandorAppMode;
    using TestSupport::ChildChecks;
    using ZandorAppSetup::AppSetupParams;
    using ZandorAppSetup::VdiMode;

    // One scenario's folders: the program folder holding config.ini, and the
    // per-user data root (Qt's generic data location) beside it.
    struct SetupScenario
    {
        explicit SetupScenario(const std::string& dir, const std::string& configIni = "")
            : programDir(dir + "/program"), dataRoot(dir + "/data")
        {
            fs::create_directories(programDir);
            Utils::StringToFile((programDir / "config.ini").string(), configIni);
            setenv("XDG_DATA_HOME", dataRoot.c_str(), 1);

            // "config.ini" is found beside the executable.
            std::string program = (programDir / "prog").string();
            Utils::StringToFile(program, "");
            char* argv[] = {program.data(), nullptr};
            Utils::ExeName::Init(1, argv, "{", "}");
        }

        AppSetupParams Plugin(ZandorAppMode mode = ZandorAppMode::VdiModuleOrvane,
                              VdiMode vdiMode = VdiMode::VMware) const
        {
            return AppSetupParams(L"config.ini", L"", L"", mode, vdiMode, programDir);
        }

        // Softphone, or Bridge with a bridge type: the modes with a brand.
        AppSetupParams Branded(const boost::optional<ZandorAppSetup::BridgeType>& bridgeType = boost::none) const
        {
            const ZandorAppMode mode = bridgeType ? ZandorAppMode::Bridge : ZandorAppMode::Softphone;
            return AppSetupParams(L"config.ini", mode, bridgeType, programDir);
        }

        // brand.ini in the default resource location "../Resources/".
        void WriteBrandIni(const std::string& text) const
        {
            const fs::path resources = programDir.parent_path() / "Resources";
            fs::create_directories(resources);
            Utils::StringToFile((resources / "brand.ini").string(), text);
        }

        fs::path programDir;
        fs::path dataRoot;
    };

    using Scenario = std::pair<std::string, std::function<void(const std::string&, ChildChecks&)>>;

    inline void RunScenarios(const std::vector<Scenario>& scenarios)
    {
        const TestSupport::DeathTestFolder folder;
        for (std::size_t i = 0; i < scenarios.size(); ++i)
        {
            SCOPED_TRACE(scenarios[i].first);
            const std::string dir = folder.File(std::to_string(i));
            TestSupport::RunInOwnProcess([&](ChildChecks& checks) { scenarios[i].second(dir, checks); });
        }
    }
}
