#include "Utils/AppExit.h"

#include "ESS/CppLocation.h"
#include "Platform/BlockSigpipe.h"
#include "Utils/WidenBytes.h"

#include <cstdlib>
#include <iostream>

namespace Utils
{
    std::string CppLocation::ToString() const
    {
        return ESS::CppLocation(file, function, line).ToString();
    }

    void AppExit(const std::wstring& reason)
    {
        // Standard error may be a pipe that nobody reads: the process still
        // ends by abort(), not by SIGPIPE.
        Platform::BlockSigpipe();
        std::wcerr << L"AppExit, reason: " << reason << std::endl;
        std::abort();
    }

    void AppExit(const std::wstring& text, const CppLocation& location)
    {
        AppExit(text + L" @ " + WidenBytes(location.ToString()));
    }
}
