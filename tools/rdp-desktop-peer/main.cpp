// rdp-desktop-peer: the application component inside an xrdp session, as a
// program (see README.md). It runs the system's own desktop-side code over
// the session's virtual channel, prints the port of its local WebSocket
// server on standard output, and stops cleanly on SIGINT, SIGTERM or SIGHUP.

#include "PeerRuntime.h"
#include "PeerSide.h"
#include "ToolProgram.h"
#include "XrdpChannel.h"

#include "VMware/Shared/Constants.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace
{
    const char* const c_usage = "usage: rdp-desktop-peer [--log] [--config FILE]\n"
                                "  --log writes the log tree, every level, to standard output\n"
                                "  runs inside an xrdp session (DISPLAY names it)\n";

    int Run(const PeerStart::RuntimeOptions& options, const sigset_t& stopSignals)
    {
        const PeerStart::PeerRuntime runtime(options);
        PeerStart::RunUntilStopped<DesktopPeer::PeerSide>(
            "RdpDesktopPeer",
            [] {
                return std::make_unique<DesktopPeer::PeerSide>(
                    true,
                    DesktopPeer::SessionOverChannel(
                        true, RdpDesktopPeer::XrdpChannelFactory(VMware::Shared::Constants::c_virtualChannelName)),
                    [](int port) { ToolProgram::Say("rdp-desktop-peer ws-port " + std::to_string(port)); });
            },
            stopSignals);
        ToolProgram::Say("rdp-desktop-peer stopped");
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
    return ToolProgram::Guarded("rdp-desktop-peer", [&] { return Run(options, stopSignals); });
}
