// The named entries of the Beast-direct WebSocket tools (WsBeastTools.h).

#include "Utils/AppEntry.h"
#include "ZevWebSock/tests/cpp/WsBeastTools.h"

namespace ZevWebSock
{
    namespace
    {
        const Utils::AppEntryItem g_wsBeastServerEntry("WsBeastServer", tests::RunWsBeastServer, false);
        const Utils::AppEntryItem g_wsBeastClientEntry("WsBeastClient", tests::RunWsBeastClient, false);
    }
}
