/*
 * Looks for a marker beside the executable and keeps the answer in an atomic, so later calls skip
 * the disk.
 */
#include "AppUtils/AppDebugMode.h"

#include "Platform/PlatformDesktop.h"
#include "Utils/ExeName.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>

namespace
{
    // 0: undecided, 1: off, 2: on. Written once by the start-up thread.
    std::atomic<int> g_debugMode{0};
}

namespace AppUtils
{
    bool g_debugModeNoConsole = false;

    bool AppDebugMode()
    {
        if (const int known = g_debugMode.load()) return known == 2;

        const boost::filesystem::path marker = Utils::ExeName::Instance().ExePath().parent_path() / "debug.mode";
        // This status overload throws on errors other than a missing entry, before anything is
        // stored, so the next call looks again.
        const bool on = boost::filesystem::exists(boost::filesystem::status(marker));
        if (on && !g_debugModeNoConsole) Platform::ShowConsolWindow();

        g_debugMode = on ? 2 : 1;
        return on;
    }
}
