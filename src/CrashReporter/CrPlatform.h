#pragma once
// The crash reporter's operating-system services. On this platform none of
// them exists: no monitor process, no signal filter, no memory dump, no
// sending; each returns its fixed result. Free functions; any thread.

#include "CrashReporter/CrHook.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Platform
{
    class SysExceptionInfoBase;
}

namespace CrashReporter
{
    // What a platform with dumps needs to read a stack trace from one.
    struct StackExtractionParams
    {
    };

    struct StackFromDump
    {
        std::vector<std::string> frames;
    };

    bool InstallExtMonitor(const HookParams& params);                         // false
    bool InstallSegfaultFilter();                                              // false
    bool CreateCrashDump(const boost::filesystem::path& file, const Platform::SysExceptionInfoBase* info,
                         bool fullDump);                                       // false, no file
    void DisableOsCrashDialog();                                               // nothing
    std::wstring SendCrashReport(const std::wstring& report, const std::vector<std::wstring>& files);
                                                                               // "Not supported"
    std::wstring WaitForProcessEnd(long pid);                                  // "Not implemented!"
    std::wstring CurrOsCrashHandlingMode();                                    // empty
    StackFromDump GetStackTraceFromDump(const boost::filesystem::path& dump,
                                        const StackExtractionParams& params);  // empty
    std::string GetUserDirectory();                                            // the user's home
    boost::posix_time::ptime FileCreationTime(const boost::filesystem::path& file);
                                                                               // last write, local time
}
