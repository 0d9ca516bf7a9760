/*
 * Fills the description from a single Platform::OsVersion reading, so its four texts belong to the
 * same snapshot.
 */
#include "AppUtils/VdiOsPlatformInfo.h"

#include "Platform/OsVersion.h"

namespace OrvaneVdi::VdiOs
{
    PlatformInfo GetPlatformInfo()
    {
        const Platform::OsVersion os;
        const bool thin = os.type == Platform::OsVersionInfo::TypeDellThinOs;
        return PlatformInfo{os.host, thin ? L"DellThinOS" : L"Linux", os.cpuArch.ToString(), os.description};
    }
}
