#pragma once
// OrvaneVdi::VdiOs::GetPlatformInfo: the description of the user's machine
// that the bridge sends to the local media application. Reads a fresh
// Platform::OsVersion; no shared state, any thread.

#include <string>

namespace OrvaneVdi::VdiOs
{
    struct PlatformInfo
    {
        std::wstring VendorDeviceModel;     // the machine's node name on Linux
        std::wstring PlatformOsName;        // "DellThinOS" on a Dell ThinOS thin client, else "Linux"
        std::wstring PlatformArch;          // the processor architecture's text
        std::wstring PlatformOsFull;        // the kernel's version text
    };

    PlatformInfo GetPlatformInfo();
}
