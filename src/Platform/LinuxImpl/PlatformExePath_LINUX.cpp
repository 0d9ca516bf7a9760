/*
 * Ignores the argument and gives an empty own name; a path is only converted from UTF-8.
 */
#include "Platform/PlatformExePath.h"

#include "Utils/StringUtils.h"

namespace Platform
{
    std::wstring OwnExeName(const std::wstring&)
    {
        return std::wstring();
    }

    std::wstring PatchExecutivePath(const std::string& path)
    {
        return Utils::Utf8ToWstring(path);
    }
}
