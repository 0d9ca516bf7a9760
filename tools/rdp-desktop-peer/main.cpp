// rdp-desktop-peer: the application component inside an xrdp session, as a
// program (see README.md). It runs the system's own desktop-side code over
// the session's virtual channel, prints the port of its local WebSocket
// server on standard output, and stops cleanly on SIGINT, SIGTERM or SIGHUP.
// In place of the bridge it can play the desktop end of the plug-in's
// transport tools, as desktop-peer does over vc-host's wire.

#include "PeerRuntime.h"
#include "PeerSide.h"
#include "ToolProgram.h"
#include "ToolRoles.h"
#include "XrdpChannel.h"

#include "VMware/Shared/Constants.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace
{
    const char* const c_usage = "usage: rdp-desktop-peer [--log] [--config FILE] [--transp-test | --bench]\n"
                                "  --log writes the log tree, every level, to standard output\n"
                                "  --transp-test, --bench: the desktop end of the plug-in's throughput\n"
                                "    test or echo benchmark instead of the bridge\n"
                                "  runs inside an xrdp session (DISPLAY names it)\n";

    // What runs in place of the bridge.
    enum class Role
    {
        Bridge,
        TranspTest,
        Bench,
    };

    int Run(const PeerStart::RuntimeOptions& options, Role role, const sigset_t& stopSignals)
    {
        using ToolProgram::Say;
        const PeerStart::PeerRuntime runtime(options);
        const DesktopPeer::MakeTransportFn transport = DesktopPeer::SessionOverChannel(
            true, RdpDesktopPeer::XrdpChannelFactory(VMware::Shared::Constants::c_virtualChannelName));
        // The echo benchmark runs on a thread of its own; the other roles
        // live on the program's message thread.
        std::unique_ptr<DesktopPeer::BenchRole> bench;
        if (role == Role::Bench)
        {
            bench = std::make_unique<DesktopPeer::BenchRole>(
                transport, [](const std::string& line) { Say("rdp-desktop-peer bench " + line); });
        }
        PeerStart::RunUntilStopped<DesktopPeer::PeerSide>(
            "RdpDesktopPeer",
            [&]() -> std::unique_ptr<DesktopPeer::PeerSide> {
                if (role == Role::TranspTest) DesktopPeer::StartTranspTest(transport);
                if (role != Role::Bridge) return nullptr;
                return std::make_unique<DesktopPeer::PeerSide>(
                    true, transport, [](int port) { Say("rdp-desktop-peer ws-port " + std::to_string(port)); });
            },
            stopSignals);
        bench.reset();
        Say("rdp-desktop-peer stopped");
        return 0;
    }
}

int main(int argc, char** argv)
{
    // The log tree starts with a file of its own in the temporary folder;
    // this program logs to standard output or not at all.
    ZevLogV2::DeleteDefaultTmpFile();
    PeerStart::RuntimeOptions options;
    options.program = "rdp-desktop-peer";
    Role role = Role::Bridge;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--log")
        {
            // Every level, the per-packet records too.
            options.logToStdout = true;
            options.logLevels = "R = 4";
        }
        else if (arg == "--config" && i + 1 < argc)
        {
            options.configFile = argv[++i];
        }
        else if (arg == "--transp-test" || arg == "--bench")
        {
            if (role != Role::Bridge)
            {
                std::cerr << "rdp-desktop-peer: --transp-test and --bench exclude each other\n" << c_usage;
                return 2;
            }
            role = arg == "--bench" ? Role::Bench : Role::TranspTest;
        }
        else
        {
            std::cerr << "rdp-desktop-peer: unknown argument '" << arg << "'\n" << c_usage;
            return 2;
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        std::cerr << "rdp-desktop-peer: DISPLAY is not set; it names the xrdp session\n" << c_usage;
        return 2;
    }

    const sigset_t stopSignals = ToolProgram::BlockStopSignals();
    return ToolProgram::Guarded("rdp-desktop-peer", [&] { return Run(options, role, stopSignals); });
}
