#pragma once
// AppUtils::ZandorAppMode: which kind of application the process is. The mode
// fixes the folders of the application (AppUtils::AppPaths) and what the
// application set-up loads. The last two are the VDI bridge modules; the
// plug-in runs as VdiModuleOrvane.

#include <string>

namespace AppUtils
{
    enum class ZandorAppMode
    {
        Softphone = 0,
        Bridge = 1,
        VdiModule = 2,
        VdiModuleOrvane = 3,
    };

    // "Softphone", "Bridge", "VdiModule", "VdiModuleOrvane"; any other value
    // ends the process ("bad value").
    std::string ToString(ZandorAppMode mode);

    inline bool IsVdiMode(ZandorAppMode mode)
    {
        return mode == ZandorAppMode::VdiModule || mode == ZandorAppMode::VdiModuleOrvane;
    }
}
