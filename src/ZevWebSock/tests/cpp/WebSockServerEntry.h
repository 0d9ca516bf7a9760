#pragma once
// The WebSocket echo server: it accepts any number of clients, logs every
// message and sends it back unchanged on its connection, and removes a
// client on its first error or close. It ends on a key press on the console
// (polled every 1000 ms) or when the server cannot listen. Three ways in:
//  - the plug-in's configured entry WebSocketServer (ExecWsSockServerEntry):
//    127.0.0.1 port 12345, carrying the default server SSL configuration
//    (there is no TLS); it sets the application up only when nobody has;
//  - the named entry "WebSocketServer" [port [host [secure]]]
//    (EndpointArgs.h): by default 127.0.0.1 port 1234; bad arguments are
//    refused before anything starts;
//  - ExecEchoServer, the same with a notice per connected client.
// Listeners bind 127.0.0.1 unless a host is given: an echo server on every
// interface would answer the whole network.
//
// Each blocks its caller until the server has stopped, and returns 0.

#include "Utils/ArgStringList.h"
#include "ZevWebSock/SockAddrInfo.h"

#include <boost/function.hpp>

namespace ZevWebSock
{
    int ExecWsSockServerEntry();

    namespace tests
    {
        using ConnectedFn = boost::function<void(const SockAddrInfo&)>;

        // notification may be empty.
        void ExecEchoServer(const Utils::ArgStringList& args, const ConnectedFn& notification);
    }
}
