/*
 * Asks dladdr which loaded module contains this function's own address, and returns an empty
 * string when no name comes back.
 */
#include "VdiCommon/Unix/DynamicLibraryPath.h"

#include <dlfcn.h>

namespace VdiCommon::Unix
{
    std::string GetDynamicLibraryPath(void* /*address*/)
    {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&GetDynamicLibraryPath), &info) == 0 || info.dli_fname == nullptr)
        {
            return std::string();
        }
        return info.dli_fname;
    }
}
