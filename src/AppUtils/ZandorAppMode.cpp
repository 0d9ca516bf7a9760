/*
 * Names a mode through a switch without a default: a mode added to the enumeration needs its own
 * case, or ToString ends the process.
 */
#include "AppUtils/ZandorAppMode.h"

#include "Utils/AppExit.h"

namespace AppUtils
{
    std::string ToString(ZandorAppMode mode)
    {
        switch (mode)
        {
        case ZandorAppMode::Softphone: return "Softphone";
        case ZandorAppMode::Bridge: return "Bridge";
        case ZandorAppMode::VdiModule: return "VdiModule";
        case ZandorAppMode::VdiModuleOrvane: return "VdiModuleOrvane";
        }
        Utils::AppExit(L"bad value");
    }
}
