#pragma once
// VdiCommon::Unix::GetDynamicLibraryPath: the file of the shared object (or
// executable) that holds this code, as the dynamic loader names it (possibly
// relative, possibly through a symbolic link). Any thread.

#include <string>

namespace VdiCommon::Unix
{
    // The lookup always uses an address inside this module; `address` is not
    // read. Empty when the loader cannot tell.
    std::string GetDynamicLibraryPath(void* address);
}
