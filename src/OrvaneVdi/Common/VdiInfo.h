#pragma once
// VdiCommon::VdiInfo: a detected VDI, as the factory of the virtual-channel
// transport describes it. A plain value.

#include "ZandorAppSetup/AppSetupEnums.h"

#include <string>

namespace VdiCommon
{
    struct VdiInfo
    {
        ZandorAppSetup::VdiMode kind;
        std::wstring version;
        std::wstring extra;
        bool msRdp = false;

        // "N/A" for NonActive; otherwise the kind's name ("MS-RDP" when the
        // flag is set), " ver. <version>" and " '<extra>'" when not empty.
        std::wstring ToString() const;
    };
}
