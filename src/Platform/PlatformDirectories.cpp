#include "Platform/PlatformDirectories.h"

#include <QStandardPaths>

namespace
{
    // The path keeps the location's UTF-8 bytes; no locale conversion is
    // involved, so non-ASCII folders survive whatever the process locale is.
    boost::filesystem::path WritableLocation(QStandardPaths::StandardLocation location)
    {
        return boost::filesystem::path(QStandardPaths::writableLocation(location).toUtf8().toStdString());
    }
}

namespace Platform
{
    boost::filesystem::path GetRootAppDataDirectory()
    {
        return WritableLocation(QStandardPaths::GenericDataLocation);
    }

    boost::filesystem::path GetTempDirectory()
    {
        return WritableLocation(QStandardPaths::TempLocation);
    }
}
