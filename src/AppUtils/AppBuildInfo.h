#pragma once
// AppUtils::AppBuildInfo: the build's identity (name, brand, version, build
// environment, source revision) as the crash reports and logs show it. Made
// on demand; it reads constant data, so any thread may make and use one.

#include <string>

namespace AppUtils
{
    class AppBuildInfo
    {
    public:
        // The development version: the user version and the revision
        // ("1.0.0.0"); the last folder of a versioned report path.
        std::string DevVersion() const;

        // The compile date and time ("Jan  5 2024 13:07:09").
        std::string Timestamp() const;

        // "CI:<job>.<build>@<host>" for a build-server build, else
        // "Dev:<job>@<host>".
        std::string BuildEnv() const;

        // The build's page on the build server; empty when the build was
        // made elsewhere.
        std::string JenkinsUrl() const;

        // "<name> (Brand: <brand>) ver. <dev version> (build <timestamp>
        // <build env>; git <branch> <commit>)"; with translated, name and
        // brand are the translations of "<ProgramName>" and "<BrandName>".
        std::string GetFullBuildInfo(bool translated) const;
    };
}
