#include "AppUtils/AppBuildInfo.h"

#include "Platform/PlatformTranslation.h"
#include "Utils/StringUtils.h"

#include <fmt/format.h>

#include <cstdint>

namespace
{
    // What this build knows of itself. A build outside the build server has
    // build number 0 and no job, host, branch or commit recorded.
    struct BuildInfo
    {
        const char* appName;
        const char* version;
        const char* brand;
        const char* jobName;
        const char* buildHost;
        const char* commit;
        const char* branch;
        std::uint64_t revision;
        std::uint64_t buildNumber;
    };

    constexpr BuildInfo c_build{"ZevVdiPlugin", "1.0.0", "Zev", "", "", "", "", 0, 0};

    // The build server whose pages JenkinsUrl points to.
    constexpr const char* c_buildServer = "https://build.invalid";
}

namespace AppUtils
{
    std::string AppBuildInfo::DevVersion() const
    {
        return fmt::format("{}.{}", c_build.version, c_build.revision);
    }

    std::string AppBuildInfo::Timestamp() const
    {
        return __DATE__ " " __TIME__;
    }

    std::string AppBuildInfo::BuildEnv() const
    {
        if (c_build.buildNumber != 0)
        {
            return fmt::format("CI:{}.{}@{}", c_build.jobName, c_build.buildNumber, c_build.buildHost);
        }
        return fmt::format("Dev:{}@{}", c_build.jobName, c_build.buildHost);
    }

    std::string AppBuildInfo::JenkinsUrl() const
    {
        if (c_build.buildNumber == 0 || *c_build.jobName == '\0') return std::string();
        return fmt::format("{}/job/{}/{}/", c_buildServer, c_build.jobName, c_build.buildNumber);
    }

    std::string AppBuildInfo::GetFullBuildInfo(bool translated) const
    {
        const std::string name = translated ? Utils::UnicodeToLocaleString(Platform::tr("<ProgramName>"))
                                            : std::string(c_build.appName);
        const std::string brand = translated ? Utils::UnicodeToLocaleString(Platform::tr("<BrandName>"))
                                             : std::string(c_build.brand);
        return fmt::format("{} (Brand: {}) ver. {} (build {} {}; git {} {})", name, brand, DevVersion(),
                           Timestamp(), BuildEnv(), c_build.branch, c_build.commit);
    }
}
