#pragma once
// ZevWebSock::SockAddrInfo: the local and the remote address of a connected
// WebSocket. A plain value, copied between threads.

#include "ZevNet/HostAddr.h"

#include <string>

namespace ZevWebSock
{
    struct SockAddrInfo
    {
        // "local: <host>:<port>; remote: <host>:<port>", "<empty>" for an
        // empty address.
        std::string ToString() const;

        ZevNet::HostAddr m_local;
        ZevNet::HostAddr m_remote;
    };
}
