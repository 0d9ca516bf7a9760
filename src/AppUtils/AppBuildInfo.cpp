/*
 * Turns the generated constants in c_buildInfo into version, environment and description texts,
 * formatting them afresh on each call. The version text is joined from user version and revision,
 * then parsed back into four numbers by AppVersion. The AppBuildInfo constructor runs that round
 * trip once, so a malformed version halts the program there instead of raising from a later
 * Version() call. GetFullBuildInfo joins the results of the other methods into one line.
 */
#include "AppUtils/AppBuildInfo.h"

#include "AppUtils/BuildInfo.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "Platform/PlatformTranslation.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/StringUtils.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>

#include <exception>
#include <vector>

namespace
{
    using AppUtils::Generated::c_buildInfo;

    // printf-style formatting of the build texts.
    template<class... TArgs>
    std::string Printf(const char* format, const TArgs&... args)
    {
        // Each argument feeds one directive, left to right; boost::format throws when the counts
        // differ. %s takes any streamable type, numbers included.
        boost::format f(format);
        (f % ... % args);
        return f.str();
    }

    std::string Translated(const char* placeholder)
    {
        return Utils::UnicodeToLocaleString(Platform::tr(placeholder));
    }
}

namespace AppUtils
{
    AppVersion::AppVersion(const std::string& text)
    {
        std::vector<std::string> parts;
        // Adjacent dots are not merged: "1..0.5" gives four parts with an empty second, which
        // passes the count check and reaches LexicalCast. "1.0.0" gives three and is refused.
        boost::algorithm::split(parts, text, [](char c) { return c == '.'; });
        if (parts.size() != 4) ESS_THROW(ESS::Exception, L"Bad parsed size!");

        m_major = LexicalCast<std::uint64_t>(parts[0]);
        m_minor = LexicalCast<std::uint64_t>(parts[1]);
        m_patch = LexicalCast<std::uint64_t>(parts[2]);
        m_revision = LexicalCast<std::uint64_t>(parts[3]);
    }

    AppBuildInfo::AppBuildInfo()
    {
        try
        {
            Version();
        }
        catch (const std::exception& e)
        {
            ESS_HALT(Utils::Utf8ToWstring(Printf("Can't parse app version '%s'; %s", DevVersion(), e.what())));
        }
    }

    std::wstring AppBuildInfo::FullAppName() const { return Platform::tr("<ProgramName>"); }
    std::wstring AppBuildInfo::AppName() const { return Platform::tr("<ProgramName>"); }
    std::wstring AppBuildInfo::AppBrand() const { return Platform::tr("<BrandName>"); }
    std::wstring AppBuildInfo::AppAlias() const { return Platform::tr("<ProgramAlias>"); }

    std::string AppBuildInfo::UserVersion() const
    {
        return c_buildInfo.m_version;
    }

    std::string AppBuildInfo::AppRevision() const
    {
        return std::to_string(c_buildInfo.m_revision);
    }

    std::string AppBuildInfo::DevVersion() const
    {
        return UserVersion() + "." + AppRevision();
    }

    AppVersion AppBuildInfo::Version() const
    {
        return AppVersion(DevVersion());
    }

    std::string AppBuildInfo::Timestamp() const
    {
        // The macros expand when this source is compiled, so a build that reuses its object file
        // keeps the older time.
        return __DATE__ " " __TIME__;
    }

    bool AppBuildInfo::IsCiBuild() const
    {
        return c_buildInfo.m_buildNumber != 0;
    }

    std::string AppBuildInfo::BuildEnv() const
    {
        if (IsCiBuild())
        {
            return Printf("CI:%s.%s@%s", c_buildInfo.m_jobName, c_buildInfo.m_buildNumber, c_buildInfo.m_buildHost);
        }
        return Printf("Dev:%s@%s", c_buildInfo.m_jobName, c_buildInfo.m_buildHost);
    }

    std::string AppBuildInfo::JenkinsUrl() const
    {
        // The job name is a path segment of the address, so an empty one yields no address; the
        // pointer itself must not be null.
        if (!IsCiBuild() || *c_buildInfo.m_jobName == '\0') return std::string();
        return Generated::c_buildServer + Printf("/job/%s/%s/", c_buildInfo.m_jobName, c_buildInfo.m_buildNumber);
    }

    std::string AppBuildInfo::GetFullBuildInfo(bool translated) const
    {
        const std::string name = translated ? Translated("<ProgramName>") : std::string(c_buildInfo.m_appName);
        const std::string brand = translated ? Translated("<BrandName>") : std::string(c_buildInfo.m_brand);
        return Printf("%s (Brand: %s) ver. %s (build %s %s; git %s %s)", name, brand, DevVersion(), Timestamp(),
                      BuildEnv(), c_buildInfo.m_branch, c_buildInfo.m_commit);
    }
}
