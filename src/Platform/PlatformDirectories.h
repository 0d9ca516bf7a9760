#pragma once
// The writable folders the system reports for application data and for
// temporary files (Qt's standard locations), as file-system paths. An empty
// location gives an empty path.
//
// Free functions without shared state; any thread.

#include <boost/filesystem/path.hpp>

namespace Platform
{
    // The generic data location: the root under which application data lives.
    boost::filesystem::path GetRootAppDataDirectory();

    // The temporary location; the early debug log is written there.
    boost::filesystem::path GetTempDirectory();
}
