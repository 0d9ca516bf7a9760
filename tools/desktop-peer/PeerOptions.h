#pragma once
// The command line of desktop-peer (see README.md). A plain value.

#include "WireChannel.h"

#include <optional>
#include <string>
#include <vector>

namespace DesktopPeer
{
    struct PeerOptions
    {
        std::optional<int> hostPort;      // --host-port N: connect to vc-host there
        bool listen = false;              // --listen: play the host's side of the wire
        std::optional<int> tcpListen;     // --tcp-listen N: serve a standalone client over TCP (0: any port)
        std::string shMemName;            // --shmem NAME: serve a standalone client over shared memory
        std::string configFile;           // --config FILE: the config.ini to run with
        bool debugMarker = false;         // --debug-marker
        bool log = false;                 // --log: the log tree to standard output
        WireFaults faults;                // --drop-after N, --corrupt K, --stop-reading-after N,
                                          // --cut-packet K, --read-batch N
        bool transpTest = false;          // --transp-test: the throughput test instead of the bridge
        bool bench = false;               // --bench: the echo benchmark instead of the bridge
        std::string role;                 // --role echo|numbers (with --host-port): a tool's desktop half
    };

    // The options, or an error text for a bad command line.
    struct ParseResult
    {
        PeerOptions options;
        std::string error;
    };
    ParseResult ParseOptions(const std::vector<std::string>& args);

    extern const char* const c_usage;
}
