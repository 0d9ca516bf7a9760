/*
 * Builds a process's logging from a config.ini it writes itself. The file must exist before the
 * application set-up is given its path, and the set-up in turn supplies the paths for the logging.
 */
#include "UdpLogReceiver.h"

#include "AppUtils/AppConfig.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevNet/LogUdpOutput.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>

namespace NetTest
{
    std::unique_ptr<AppUtils::LogSetupInfo> SetupUdpLogging(const std::string& dir, const std::string& address)
    {
        boost::filesystem::create_directories(dir);
        Utils::StringToFile(dir + "/config.ini", "LogToUdp = " + address + "\nLogToFile = \"\"\n");
        // The final 1 replaces a value the environment already has, keeping the user's own data
        // folder out.
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
            Utils::Utf8ToWstring(dir + "/config.ini"), L"", L"", AppUtils::ZandorAppMode::VdiModuleOrvane,
            ZandorAppSetup::VdiMode::VMware, dir));
        ZevLogV2::RegisterLogUdpOutput();
        return AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), ZandorAppSetup::AppSetupInstance().Paths(),
                                            false);
    }
}
