#pragma once
// AppUtils::AppBuildInfo: the build's identity (name, brand, version, build
// environment, source revision) as the crash reports and logs show it, and
// AppUtils::AppVersion, a version of four numbers. The values are generated
// by the build; an AppBuildInfo reads constant data, so any thread may make
// and use one.

#include <cstdint>
#include <string>

namespace AppUtils
{
    struct AppVersion
    {
        // Four numbers joined by "."; another count of parts raises
        // ESS::Exception "Bad parsed size!", a part that is no number
        // BadLexicalCast.
        explicit AppVersion(const std::string& text);

        std::uint64_t m_major = 0;
        std::uint64_t m_minor = 0;
        std::uint64_t m_patch = 0;
        std::uint64_t m_revision = 0;
    };

    class AppBuildInfo
    {
    public:
        // A developer version that is not four numbers is fatal ("Can't
        // parse app version '<version>'; <reason>").
        AppBuildInfo();

        // The translations (Platform::tr) of "<ProgramName>" (the first two),
        // "<BrandName>" and "<ProgramAlias>".
        std::wstring FullAppName() const;
        std::wstring AppName() const;
        std::wstring AppBrand() const;
        std::wstring AppAlias() const;

        // The user version: three numbers ("1.0.0").
        std::string UserVersion() const;
        // The revision number as decimal text.
        std::string AppRevision() const;
        // UserVersion() + "." + AppRevision(); the last folder of a versioned
        // report path.
        std::string DevVersion() const;
        AppVersion Version() const;

        // The compile date and time ("Jan  5 2024 13:07:09").
        std::string Timestamp() const;

        // Whether the build server made this build (its build number is set).
        bool IsCiBuild() const;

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
