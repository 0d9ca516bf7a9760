#pragma once
// ZevNet::Addr: a "host:port" text as configuration and command lines write
// it, split at the first colon. The host is kept as written (an IP address
// or a name, possibly empty); the port is converted without a range check.
// A plain value; any thread.

#include "ZevNet/HostAddr.h"

#include <string>

namespace ZevNet
{
    struct Addr
    {
        // Without a colon the whole text is the port and the host is
        // defaultHost; an empty defaultHost then throws ESS::Exception
        // "Default IP is empty for <text>". A port that is not a decimal
        // integer throws BadLexicalCast (so an IPv6 text throws).
        Addr(const std::string& text, std::string defaultHost);
        // "<host>:<port>" of addr, parsed as above without a default host;
        // the service is not used.
        explicit Addr(const HostAddr& addr);

        std::string m_host;
        int m_port = 0;
    };
}
