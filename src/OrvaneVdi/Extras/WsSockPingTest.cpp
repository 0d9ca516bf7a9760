// The named entries of the WebSocket ping test (WsSockPing.h), each inside
// the stand-alone entry frame with the configuration "config.init":
//  - "WsSockPing" (arguments ignored): the server, which starts its peer and
//    runs until a key press or a failure of the peer;
//  - "WsSockPingClient" port: the peer; exactly one argument, a port
//    1..65535 in decimal digits, or the entry refuses to start.
// Both return 0.

#include "OrvaneVdi/Common/ServerEntryObj.h"
#include "OrvaneVdi/Extras/WsSockPing.h"
#include "Utils/AppEntry.h"
#include "ZevWebSock/tests/cpp/EndpointArgs.h"
#include "ZevWebSock/tests/cpp/EntryThread.h"

#include <iostream>
#include <optional>

namespace OrvaneVdi::Extras
{
    namespace
    {
        constexpr const wchar_t c_configName[] = L"config.init";

        int WsSockPingEntry(const Utils::ArgStringList&)
        {
            const Common::ServerEntryObj frame(c_configName);
            ZevWebSock::tests::RunOnOwnThread("WsSockPing", [](iCore::MsgThread&) { new WsPing::Server(false); });
            return 0;
        }

        int WsSockPingClientEntry(const Utils::ArgStringList& args)
        {
            const std::optional<int> port = args.size() == 1 ? ZevWebSock::tests::ParsePort(args[0], 1) : std::nullopt;
            if (!port)
            {
                std::cout << "Refused: exactly one argument, a port in 1..65535, is expected" << std::endl
                          << "Arguments: port" << std::endl;
                return 0;
            }
            const Common::ServerEntryObj frame(c_configName);
            ZevWebSock::tests::RunOnOwnThread("WsSockPing", [&port](iCore::MsgThread&) { new WsPing::Client(*port); });
            return 0;
        }

        const Utils::AppEntryItem g_wsSockPingEntry("WsSockPing", WsSockPingEntry, true);
        const Utils::AppEntryItem g_wsSockPingClientEntry(g_wsClientEntry, WsSockPingClientEntry, true);
    }
}
