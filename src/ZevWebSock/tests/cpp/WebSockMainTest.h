#pragma once
// The WebSocket loopback test with 32 connections, 16 messages of 1 to 92160
// characters each way on every connection (WsLoopback.h). Two ways in: the
// plug-in's configured entry ZevWebSockTest calls ExecWsSockTest (the
// plug-in has set the application up), and the named entry
// "WebSockMainTest" [mode [timeout]] sets it up itself and prints the result
// on the console; any first argument selects the endless mode, a second one
// is its time-out in whole seconds (-1296000..1296000; anything else is
// refused before the test starts). The entry returns 0 whatever the outcome.
//
// ExecWsSockTest blocks its caller for one pass (at most about 20 s).

#include <string>

namespace ZevWebSock
{
    // One pass: "Websocket client/server test: passed; packets send <n>,
    // recv <n>\n", or "failed: <reason>" in place of "passed".
    std::wstring ExecWsSockTest();
}
