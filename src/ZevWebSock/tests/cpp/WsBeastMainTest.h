#pragma once
// The heavy WebSocket loopback test: 8 connections, 16 messages of 262144 to
// 8388608 characters each way on every connection (WsLoopback.h), within
// 76800 ms. The named entry "WsBeastMainTest" (arguments ignored) sets the
// application up, runs one pass, prints the result text and a line end and
// returns 0 whatever the outcome; ExecWsBeastTest runs one pass for a caller
// that has set the application up.
//
// Both block their caller for the whole pass. Memory-heavy: a text message
// of 8 MiB characters is 32 MiB as a wide string, and up to three are in
// flight per end.

#include <string>

namespace ZevWebSock
{
    // "Websocket client/server test: passed\n", or with "failed: \n<reason> \n"
    // in place of "passed".
    std::wstring ExecWsBeastTest();
}
