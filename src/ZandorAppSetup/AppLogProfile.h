#pragma once
// ZandorAppSetup::AppLogProfile: the limits for log files: the most files to
// keep, the most megabytes all of them may take, and the free disk space in
// megabytes at or below which no log file is written (0: no check).

#include <cstdint>
#include <string>

namespace ZandorAppSetup
{
    struct AppLogProfile
    {
        std::uint32_t MaxLogsFiles = 0;
        std::uint32_t MaxLogsSizeMb = 0;
        std::uint32_t MinDiskSpaceToLogMb = 0;

        // "MaxLogsFiles = N\nMaxLogsSizeMb = N\nMinDiskSpaceToLogMb = N".
        std::wstring ToString() const;
    };

    // The platform's defaults: 20 files, 750 MB, no disk check; on a Dell
    // ThinOS thin client 20 files, 60 MB, at least 512 MB free.
    AppLogProfile GetLogProfileImpl();
}
