#pragma once
// Reading the process environment as wide text, dumping it, and preparing the
// environment of a child process so that a path-list variable also names the
// folders of the programs it launches (LD_LIBRARY_PATH for the launcher of the
// local media application).
//
// Free functions without state. They read the environment directly, so no
// other thread may change it meanwhile.

#include <boost/filesystem/path.hpp>

#include <QProcessEnvironment>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Utils
{
    // (name, value) converted from the locale; the value is empty when the
    // variable is not set.
    std::pair<std::wstring, std::wstring> GetEnv(const std::string& name);
    std::pair<std::wstring, std::wstring> GetEnv(const std::wstring& name);

    // Every variable by name: each entry is split at its first "=", entries
    // without one are skipped, and the last entry of a name wins.
    std::map<std::wstring, std::wstring> GetEnv();

    // One line per variable: with raw, every entry unchanged in the
    // environment's own order (duplicates included); else "name=value" of
    // GetEnv() in name order.
    std::wstring GetEnvDump(bool raw);

    // A copy of env whose variable `name` (UTF-8) also lists the folder of
    // each launch path (made canonical when it can be), in sorted order,
    // except the folders it lists already. A variable that is unset or empty
    // is never created. When the value ends with ":", each folder is added
    // followed by ":", else preceded by it.
    QProcessEnvironment UpdateEnvByLaunchPath(const std::string& name,
                                              const std::vector<boost::filesystem::path>& launchPaths,
                                              const QProcessEnvironment& env);
}
