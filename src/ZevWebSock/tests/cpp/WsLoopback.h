#pragma once
// The loopback stress test of the WebSocket client and server inside one
// process, in the form its two entries share: a server on 127.0.0.1 (a port
// the system chooses), `connections` clients connected to it, and both ends
// of every connection sending `packets` generated messages
// (GetWsDataForPkgIndex) in bursts of burstMin..burstMax messages,
// sendDelayMinMs..sendDelayMaxMs apart. Each receiver regenerates the
// message it expects and compares. A single pass passes when every end has
// sent and received all its messages, nothing failed, the time limit did not
// run out and no socket is left at the end. In endless mode the ends keep
// sending until a key press (polled every 500 ms; the end comes 1000 ms
// later) or the time-out (the end comes 2000 ms after it; a negative
// time-out ends at once).
//
// RunLoopback runs the test on the message thread `threadName` of its own
// and blocks the caller until that thread has ended.
//
// A sanitizer build runs the ends several times slower than the limits were
// made for (it checks every byte the pass generates, about nine times slower
// under ASan, more under TSan): there a single pass is given
// c_sanitizerSlowdown times its `timeLimitMs`.

#include <cstdint>
#include <string>

namespace ZevWebSock::tests
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    inline constexpr int c_sanitizerSlowdown = 8;
#else
    inline constexpr int c_sanitizerSlowdown = 1;
#endif

    struct LoopbackProfile
    {
        unsigned sendDelayMinMs = 0;
        unsigned sendDelayMaxMs = 0;
        unsigned payloadMinLen = 1;
        unsigned payloadMaxLen = 1;
        unsigned connections = 0;
        unsigned packets = 0;
        unsigned burstMin = 1;
        unsigned burstMax = 1;
        // The single pass's limit; 0 or less ends it at once.
        int timeLimitMs = 0;
        std::string logName;
        std::string serverName;
        std::string threadName;
        // The clients carry the default SSL configuration (there is no TLS).
        bool carrySslConfig = false;
        // The test's node says at the start whether a default server SSL
        // configuration exists and which time limit the pass has.
        bool logPlan = false;
        // The "Start listening" line names the address.
        bool logListenAddr = false;
        // A stop is logged (warning "StopWithMessage: <text>") and the
        // statistics at the end are logged as "WorkStats <text>"; otherwise
        // a stop is not logged and the statistics text stands alone.
        bool logStopsAndStatsName = false;
        // Nodes of their own, under the root, for client and server ends
        // (unique names: the second one of a name gets a numbered one);
        // empty: none. Nothing is written on them.
        std::string clientEndLogName;
        std::string serverEndLogName;
        bool endless = false;
        // Endless mode only: seconds until the end; 0 none.
        int timeoutSec = 0;
    };

    struct LoopbackResult
    {
        bool passed = false;
        // The last failure written; a leak report is appended.
        std::wstring error;
        std::uint64_t sent = 0;
        std::uint64_t received = 0;
    };

    LoopbackResult RunLoopback(const LoopbackProfile& profile);
}
