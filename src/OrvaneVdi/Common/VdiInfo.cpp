/*
 * Builds the one-line description of a detected VDI for the log.
 */
#include "OrvaneVdi/Common/VdiInfo.h"

#include "Utils/StringUtils.h"

namespace VdiCommon
{
    std::wstring VdiInfo::ToString() const
    {
        // NonActive wins over msRdp, version and extra, which are then not shown.
        if (kind == ZandorAppSetup::VdiMode::NonActive) return L"N/A";
        std::wstring res = msRdp ? L"MS-RDP" : Utils::Utf8ToWstring(kind.ToString());
        if (!version.empty()) res += L" ver. " + version;
        if (!extra.empty()) res += L" '" + extra + L"'";
        return res;
    }
}
