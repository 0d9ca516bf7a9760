/*
 * Runs the heavy loopback profile once and wraps the outcome in a line of text. The console entry
 * and ExecWsBeastTest share BeastExec, so profile and wording are the same for both; setting the
 * application up is done in the console entry alone. The calling thread waits inside RunLoopback
 * for the complete pass.
 */
#include "ZevWebSock/tests/cpp/WsBeastMainTest.h"

#include "Platform/OsVersion.h"
#include "Utils/AppEntry.h"
#include "ZevWebSock/tests/cpp/EntrySetup.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <fmt/xchar.h>

#include <iostream>

namespace ZevWebSock
{
    namespace
    {
        // Whether the test would carry the default SSL configurations (there
        // is no TLS either way); never changed.
        constexpr bool g_useDefaultCfg = false;

        std::wstring BeastExec()
        {
            tests::LoopbackProfile profile;
            profile.sendDelayMinMs = 60;
            profile.sendDelayMaxMs = 300;
            profile.payloadMinLen = 262144;
            profile.payloadMaxLen = 8388608;
            profile.connections = 8;
            profile.packets = 16;
            profile.burstMin = 1;
            profile.burstMax = 3;
            const unsigned factor = Platform::OsVersion::IsOSLinux() ? 4 : 1;
            // Linux gets four times the time: 300 ms * 16 packets * 4 * 4 = 76800 ms, against 300
            // * 16 * 1 * 4 = 19200 ms elsewhere.
            profile.timeLimitMs = static_cast<int>(profile.sendDelayMaxMs * profile.packets * factor * 4);
            profile.logName = "WsBeastMainTest";
            profile.serverName = "WsBeastSrv";
            profile.threadName = "WsBeastThread";
            profile.carrySslConfig = g_useDefaultCfg;
            profile.logPlan = true;
            profile.logListenAddr = true;
            profile.logStopsAndStatsName = true;
            profile.clientEndLogName = "TestSck";
            profile.serverEndLogName = "TestSrv";

            const tests::LoopbackResult result = tests::RunLoopback(profile);
            const std::wstring text =
                result.passed ? std::wstring(L"passed") : fmt::format(L"failed: \n{} \n", result.error);
            return fmt::format(L"Websocket client/server test: {}\n", text);
        }

        int RunWsBeastMainTestEntry(const Utils::ArgStringList&)
        {
            // Held in a local so that it lasts until the result has been printed.
            const auto logSetup = tests::SetupNamedEntry(true);
            std::wcout << BeastExec() << std::endl;
            return 0;
        }

        const Utils::AppEntryItem g_wsBeastMainEntry("WsBeastMainTest", RunWsBeastMainTestEntry, false);
    }

    std::wstring ExecWsBeastTest()
    {
        return BeastExec();
    }
}
