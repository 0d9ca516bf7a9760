#pragma once
// Helpers of configuration scenarios, each run in a process of its own
// (OwnProcess.h):
//  - TestSupport::ConfigFolder: the folder of one scenario, made with a
//    config.ini of the given text (or without one), and the parameters that
//    read "config.ini" from it. Scenario folders live inside the test's
//    TestSupport::DeathTestFolder, which the death-test children share and
//    the runner removes; the child that runs the scenario makes its folder.
//  - TestSupport::ExpectConfigRefused: building the configuration raises an
//    exception of the given type whose message holds the given text, and
//    publishes no configuration.
//  - TestSupport::ConfigScenario and RunConfigScenarios: a table of
//    scenarios, each a config.ini text (or none) and what to do with it,
//    each run in a process and a folder of its own.

#include "Support/OwnProcess.h"

#include "AppUtils/AppConfig.h"
#include "ESS/BaseException.h"
#include "Support/DeathTestFolder.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace TestSupport
{
    class ConfigFolder
    {
    public:
        ConfigFolder(const std::string& dir, const boost::optional<std::string>& configIni) : m_dir(dir)
        {
            boost::filesystem::create_directories(m_dir);
            if (configIni) Utils::StringToFile(File("config.ini"), *configIni);
        }

        const std::string& Dir() const { return m_dir; }
        std::string File(const std::string& name) const { return m_dir + "/" + name; }

        // config.ini in this folder, found through the base folder.
        AppUtils::AppConfigParams Params() const
        {
            AppUtils::AppConfigParams params;
            params.m_baseDir = m_dir;
            return params;
        }

    private:
        std::string m_dir;
    };

    inline void ExpectConfigRefused(ChildChecks& checks, const AppUtils::AppConfigParams& params,
                                    const std::type_info& type, const std::string& message)
    {
        try
        {
            AppUtils::AppConfigInstanceSet(params);
            checks.Expect(false, "the configuration was built");
        }
        catch (const ESS::BaseException& e)
        {
            checks.ExpectEq(std::string(typeid(e).name()), std::string(type.name()), "exception type");
            checks.ExpectContains(Utils::WstringToUtf8(e.Msg()), message, "exception message");
        }
        checks.Expect(!AppUtils::AppConfigInstanceInitialized(), "a configuration was published");
    }

    struct ConfigScenario
    {
        std::string name;
        boost::optional<std::string> configIni;     // none: no file at all
        std::function<void(const ConfigFolder&, ChildChecks&)> run;
    };

    inline void RunConfigScenarios(const std::vector<ConfigScenario>& scenarios)
    {
        TestSupport::DeathTestFolder folder;
        for (std::size_t i = 0; i < scenarios.size(); ++i)
        {
            const ConfigScenario& scenario = scenarios[i];
            SCOPED_TRACE(scenario.name);
            RunInOwnProcess([&](ChildChecks& checks)
            {
                const ConfigFolder dir(folder.File(std::to_string(i)), scenario.configIni);
                scenario.run(dir, checks);
            });
        }
    }
}
