// The data and temporary folders follow the environment.

#include "Platform/PlatformDirectories.h"
#include "Support/OwnProcess.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <string>

namespace
{
    // In a child process: the folders follow the environment; the paths keep
    // non-ASCII names as UTF-8 bytes. A temporary folder that does not exist
    // is reported as none: an empty path.
    void FoldersFollowEnvironment(TestSupport::ChildChecks& checks)
    {
        std::string base = "/tmp/zev-folders-XXXXXX";
        if (mkdtemp(base.data()) == nullptr)
        {
            checks.Expect(false, "temp dir");
            return;
        }
        const std::string data = base + "/\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5 data";
        const std::string temp = base + "/\xC3\xA9t\xC3\xA9 temp";
        boost::filesystem::create_directory(temp);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
        checks.ExpectEq(Platform::GetRootAppDataDirectory().string(), data, "data folder");
        checks.ExpectEq(Platform::GetTempDirectory().string(), temp, "temporary folder");

        setenv("TMPDIR", (base + "/missing").c_str(), 1);
        checks.ExpectEq(Platform::GetTempDirectory().string(), std::string(), "missing temporary folder");

        boost::filesystem::remove_all(base);
    }
}

TEST(OsFolders, FoldersFollowEnvironment)
{
    TestSupport::RunInOwnProcess(FoldersFollowEnvironment);
}
