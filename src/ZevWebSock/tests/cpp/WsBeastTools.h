#pragma once
// The WebSocket tools written directly on Boost.Asio and Boost.Beast: the
// echo server of the named entry "WsBeastServer" (WsBeastServerEntry.cpp)
// and the client of "WsBeastClient" (WsBeastClientEntry.cpp). The entries
// register in WsBeastEntries.cpp, apart from the tools: the registration
// compiles alone, the Beast code with the library's other units.
//
// Each runs on the entry's thread, blocks it until the tool has ended and
// returns the entry's result.

#include "Utils/ArgStringList.h"

namespace ZevWebSock::tests
{
    // Arguments ignored.
    int RunWsBeastServer(const Utils::ArgStringList& args);
    // The text to send as the first argument; none prints the usage.
    int RunWsBeastClient(const Utils::ArgStringList& args);
}
