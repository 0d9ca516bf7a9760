#pragma once
// Where the client's local WebSocket server listens. By default on
// 127.0.0.1 with a port the system chooses; the raw key
// "OrvVdiWebSocketListenPort" of config.ini, when present, gives an optional
// scheme ("ws://", "wss://": secure, any case; other schemes are dropped) and
// then a port, or a host and a port. A port without a host listens on
// 127.0.0.1: every interface without authentication would let any machine
// on the network read and inject the desktop's traffic.
//
// Plain functions; any thread.

#include "ZevWebSock/WebSockSrvOptions.h"

#include <boost/optional.hpp>

#include <string>

namespace OrvaneVdi::Client
{
    // The options for the text of the raw key (none: the key is absent).
    // A text whose host and port do not form an address raises the address
    // types' error (ESS::Exception or Utils::BadLexicalCast).
    ZevWebSock::WebSockSrvOptions ListenOptionsFromText(const boost::optional<std::string>& text);
}
