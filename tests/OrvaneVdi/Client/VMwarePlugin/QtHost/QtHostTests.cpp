// The plug-in in a host that made its own Qt core application first: the
// host's object stays the application instance, through start-up and after
// the disconnection ends what the plug-in made; the configured entry runs
// (the production client as well as one that keeps nothing).

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{
    namespace fs = std::filesystem;

    TEST(QtHost, TheHostsQtApplicationStaysTheInstance)
    {
        for (const std::string entry : {"Dummi", "Default"})
        {
            SCOPED_TRACE(entry);
            const fs::path dir = fs::temp_directory_path() / ("qt-host-" + std::to_string(::getpid()) + "-" +
                                                              std::to_string(std::random_device()()));
            fs::create_directories(dir);
            fs::copy_file(ZEV_PLUGIN, dir / "libZevVMwarePlugin.so");
            std::ofstream(dir / "config.ini") << "LogToCout = true\nOrvVmwareEntry = " << entry << "\n";
            {
                TestSupport::ChildProcess host({QT_HOST_EXE, "--plugin", (dir / "libZevVMwarePlugin.so").string()},
                                               {{{"HOME", dir.string()}, {"XDG_DATA_HOME", (dir / "data").string()}},
                                                true});
                EXPECT_TRUE(host.WaitForLine(TestSupport::Contains("going to exec '" + entry + "' entry"), "entry"));
                EXPECT_TRUE(host.WaitForLine("qt-host entry returned 1"));
                EXPECT_TRUE(host.WaitForLine("qt-host app after entry: ours"));
                EXPECT_TRUE(host.WaitForLine("qt-host app after disconnect: ours"));
                EXPECT_EQ(host.WaitExit(), 0);
            }
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    }
}
