/*
 * Answers the reporter's platform calls with fixed results, so that its callers run the same steps
 * here as elsewhere; only the home directory and the file time are looked up, through Platform and
 * Utils.
 */
#include "CrashReporter/CrPlatform.h"

#include "Platform/PlatformSystem.h"
#include "Utils/FileSystem.h"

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
        // False makes the exit hook leave the dump out of its attachments, so the report names no
        // dump file that was not written.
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
        return Utils::FileLocalTime(file);
    }
}
