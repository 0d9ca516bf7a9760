/*
 * Supplies the log limits a process starts from and their text form; only the size and free-space
 * limits differ on a Dell thin client.
 */
#include "ZandorAppSetup/AppLogProfile.h"

#include "Platform/OsVersion.h"

namespace ZandorAppSetup
{
    std::wstring AppLogProfile::ToString() const
    {
        return L"MaxLogsFiles = " + std::to_wstring(MaxLogsFiles) + L"\nMaxLogsSizeMb = " +
               std::to_wstring(MaxLogsSizeMb) + L"\nMinDiskSpaceToLogMb = " + std::to_wstring(MinDiskSpaceToLogMb);
    }

    AppLogProfile GetLogProfileImpl()
    {
        const bool thin = Platform::OsVersion::IsOSDellThin();
        return AppLogProfile{20, thin ? 60u : 750u, thin ? 512u : 0u};
    }
}
