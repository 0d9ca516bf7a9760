/*
 * Runs the light loopback profile and turns its outcome into one line of text. The console entry
 * checks its arguments first, then hands the mode and the time-out to Exec. ExecWsSockTest calls
 * the same Exec for one pass without a time-out, so both ways in report in the same form. Exec
 * blocks until RunLoopback has returned and does no set-up of the application itself.
 */
#include "ZevWebSock/tests/cpp/WebSockMainTest.h"

#include "Utils/AppEntry.h"
#include "Utils/FmtOutput.h"
#include "ZevWebSock/tests/cpp/EntrySetup.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <fmt/xchar.h>

#include <charconv>
#include <optional>

namespace ZevWebSock
{
    namespace
    {
        // The longest time-out, in seconds: the longest timer of the system.
        constexpr int c_maxTimeoutSec = 1296000;

        std::wstring Exec(bool endless, int timeoutSec)
        {
            tests::LoopbackProfile profile;
            profile.sendDelayMinMs = 100;
            profile.sendDelayMaxMs = 300;
            profile.payloadMinLen = 1;
            profile.payloadMaxLen = 92160;
            profile.connections = 32;
            profile.packets = 16;
            profile.burstMin = 1;
            profile.burstMax = 3;
            // The limit follows the longest delay and the packet count: 300 ms * 16 packets * 4 =
            // 19200 ms. Raising either of them moves the limit as well.
            profile.timeLimitMs = static_cast<int>(profile.sendDelayMaxMs * profile.packets * 4);
            profile.logName = "WebSockMainTest";
            profile.serverName = "WebSocketSrv";
            profile.threadName = "WebSocketThread";
            profile.carrySslConfig = true;
            profile.endless = endless;
            profile.timeoutSec = timeoutSec;
            const tests::LoopbackResult result = tests::RunLoopback(profile);

            std::wstring text = result.passed ? std::wstring(L"passed") : fmt::format(L"failed: {}", result.error);
            text += fmt::format(L"; packets send {}, recv {}", result.sent, result.received);
            return fmt::format(L"Websocket client/server test: {}\n", text);
        }

        std::optional<int> ParseTimeout(const std::string& text)
        {
            int value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            // The whole text must be one number: "15x" stops before the end and is refused, as are
            // "+15" and " 15", which from_chars does not take, and a number too large for int.
            // "-15" passes.
            if (text.empty() || ec != std::errc() || ptr != end || value < -c_maxTimeoutSec || value > c_maxTimeoutSec)
            {
                return std::nullopt;
            }
            return value;
        }

        int RunWebSockMainTestEntry(const Utils::ArgStringList& args)
        {
            const auto logSetup = tests::SetupNamedEntry(true);
            int timeoutSec = 0;
            if (args.size() >= 2)
            {
                const std::optional<int> timeout = ParseTimeout(args[1]);
                if (!timeout)
                {
                    Utils::g_fmtCout.Add("Bad timeout '{}': whole seconds in {}..{} are expected", args[1],
                                         -c_maxTimeoutSec, c_maxTimeoutSec);
                    Utils::g_fmtCout.Add("Arguments: [mode [timeout]]");
                    return 0;
                }
                timeoutSec = *timeout;
            }
            if (!args.empty())
            {
                // Zero is also the value when no second argument was given, so it adds nothing to
                // the line; 5 adds " timeout 5sec".
                const std::string timeoutText = timeoutSec != 0 ? fmt::format(" timeout {}sec", timeoutSec) : "";
                Utils::g_fmtCout.Add("running in the endless mode, press any key to exit...{}", timeoutText);
            }
            Utils::g_fmtCout.Output(Exec(!args.empty(), timeoutSec));
            return 0;
        }

        const Utils::AppEntryItem g_webSockMainTestEntry("WebSockMainTest", RunWebSockMainTestEntry, false);
    }

    std::wstring ExecWsSockTest()
    {
        return Exec(false, 0);
    }
}
