#pragma once
// The command line of the WebSocket echo server and client entries:
// [port [host [secure]]]. The port is a whole decimal number (digits only)
// in minPort..65535; the host counts only with a port and must be a plain
// host (no "scheme://"); secure is true for exactly "true" or "TRUE". Each
// argument present is logged on the root node as "Arg[<i>]: <text>".
// Without a port the defaults stay, whatever follows.
//
// A plain function of the entry's thread.

#include "Utils/ArgStringList.h"
#include "ZevNet/HostAddr.h"

#include <optional>
#include <string>

namespace ZevWebSock::tests
{
    struct EndpointArgs
    {
        ZevNet::HostAddr addr;
        bool secure = false;
    };

    // A port in decimal digits only, in minPort..65535; empty otherwise.
    std::optional<int> ParsePort(const std::string& text, int minPort);

    // The arguments over the defaults (whose host is also the host when only
    // a port is given). A bad port or host is refused: a line with the reason
    // and the usage line "Arguments: [port [host [secure]]]" go to the
    // console, and the result is empty.
    std::optional<EndpointArgs> ParseEndpointArgs(const Utils::ArgStringList& args, const EndpointArgs& defaults,
                                                  int minPort);
}
