#include "CrashReporter/CrPlatform.h"

#include "Platform/PlatformSystem.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem/operations.hpp>

namespace CrashReporter
{
    bool InstallExtMonitor(const HookParams&)
    {
        return false;
    }

    bool InstallSegfaultFilter()
    {
        return false;
    }

    bool CreateCrashDump(const boost::filesystem::path&, const Platform::SysExceptionInfoBase*, bool)
    {
        return false;
    }

    void DisableOsCrashDialog()
    {
    }

    std::wstring SendCrashReport(const std::wstring&, const std::vector<std::wstring>&)
    {
        return L"Not supported";
    }

    std::wstring WaitForProcessEnd(long)
    {
        return L"Not implemented!";
    }

    std::wstring CurrOsCrashHandlingMode()
    {
        return std::wstring();
    }

    StackFromDump GetStackTraceFromDump(const boost::filesystem::path&, const StackExtractionParams&)
    {
        return StackFromDump();
    }

    std::string GetUserDirectory()
    {
        return Platform::GetUserDirectory();
    }

    boost::posix_time::ptime FileCreationTime(const boost::filesystem::path& file)
    {
        using Adjustor = boost::date_time::c_local_adjustor<boost::posix_time::ptime>;
        return Adjustor::utc_to_local(boost::posix_time::from_time_t(boost::filesystem::last_write_time(file)));
    }
}
