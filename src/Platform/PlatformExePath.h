#pragma once
// How the platform names the program's own file. Utils::ExeName asks these
// when the first command-line argument is not an absolute path of an
// existing file.
//
// Free functions without state; any thread.

#include <string>

namespace Platform
{
    // The program's own file as the system reports it; empty on Linux, where
    // the name comes from the command line.
    std::wstring OwnExeName(const std::wstring& arg0);

    // A UTF-8 path as a wide text, otherwise unchanged.
    std::wstring PatchExecutivePath(const std::string& path);
}
