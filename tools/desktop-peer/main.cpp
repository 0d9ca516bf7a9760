// desktop-peer: the application component inside the virtual desktop, as a
// program for tests and demonstrations (see README.md). It runs the system's
// own desktop-side code against the stand-in remote-desktop client vc-host
// (or serves a standalone client over TCP or shared memory), prints the
// ports it uses on standard output, and stops cleanly on SIGINT, SIGTERM or
// SIGHUP. SIGUSR1 cuts the next packet it writes to the host in half and
// stalls the link; SIGUSR2 ends the stall.

#include "NumberSender.h"
#include "PeerOptions.h"
#include "PeerRuntime.h"
#include "PeerSide.h"
#include "PeerTransport.h"
#include "ToolProgram.h"
#include "ToolRoles.h"
#include "TransportThread.h"
#include "WireChannel.h"

#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using ToolProgram::Say;

    // A listening socket on 127.0.0.1 with a port the system chooses; its
    // accepts do not block.
    int ListenOnLoopback(int& port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port = ntohs(addr.sin_port);
        return fd;
    }

    // What the program runs on its message thread, by role.
    struct Roles
    {
        std::unique_ptr<DesktopPeer::PeerSide> side;
        std::unique_ptr<DesktopPeer::NumberSender> numbers;
    };

    int Run(const DesktopPeer::PeerOptions& options, const sigset_t& stopSignals)
    {
        // A run without --log writes its records nowhere: every node is off,
        // so that none is formatted (the packet dumps alone would cost more
        // than the traffic they describe).
        const PeerStart::PeerRuntime runtime(
            {"desktop-peer", options.configFile, options.debugMarker, options.log, options.log ? "" : "R = 0"});

        int listener = -1;
        DesktopPeer::MakeTransportFn transport;
        if (options.listen)
        {
            int port = 0;
            listener = ListenOnLoopback(port);
            transport = DesktopPeer::SessionOverChannel(
                false, DesktopPeer::WireChannelFactory(DesktopPeer::AcceptFrom(listener), options.faults));
            Say("desktop-peer wire-port " + std::to_string(port));
        }
        else if (options.hostPort)
        {
            transport = DesktopPeer::SessionOverChannel(
                true, DesktopPeer::WireChannelFactory(DesktopPeer::ConnectTo(*options.hostPort), options.faults));
        }
        else if (options.tcpListen)
        {
            transport = DesktopPeer::TcpServer(
                *options.tcpListen, [](int port) { Say("desktop-peer tcp-port " + std::to_string(port)); });
        }
        else
        {
            transport = DesktopPeer::ShMemServer(options.shMemName);
        }

        // The bridge's session transport runs on a thread of its own, where
        // it answers the other side's pings while the bridge works on a long
        // message.
        const DesktopPeer::MakeTransportFn bridgeTransport =
            options.listen || options.hostPort ? DesktopPeer::OnOwnThread(transport) : transport;

        // The echo benchmark runs on a thread of its own; every other role
        // lives on the program's message thread.
        std::unique_ptr<DesktopPeer::BenchRole> bench;
        if (options.bench)
        {
            bench = std::make_unique<DesktopPeer::BenchRole>(
                transport, [](const std::string& line) { Say("desktop-peer bench " + line); });
        }
        PeerStart::RunUntilStopped<Roles>(
            "DesktopPeer",
            [&] {
                auto roles = std::make_unique<Roles>();
                if (options.transpTest)
                {
                    DesktopPeer::StartTranspTest(transport);
                }
                else if (options.role == "echo")
                {
                    roles->side = std::make_unique<DesktopPeer::PeerSide>(bridgeTransport);
                }
                else if (options.role == "numbers")
                {
                    roles->numbers = std::make_unique<DesktopPeer::NumberSender>(
                        DesktopPeer::WireChannelFactory(DesktopPeer::ConnectTo(*options.hostPort), options.faults), Say);
                }
                else if (!options.bench)
                {
                    roles->side = std::make_unique<DesktopPeer::PeerSide>(
                        !options.listen, bridgeTransport, [](int port) { Say("desktop-peer ws-port " + std::to_string(port)); });
                }
                return roles;
            },
            stopSignals);
        bench.reset();
        if (listener >= 0) close(listener);
        Say("desktop-peer stopped");
        return 0;
    }
}

int main(int argc, char** argv)
{
    // The log tree starts with a file of its own in the temporary folder;
    // this program logs to standard output or not at all.
    ZevLogV2::DeleteDefaultTmpFile();
    const DesktopPeer::ParseResult parsed = DesktopPeer::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty())
    {
        std::cerr << "desktop-peer: " << parsed.error << "\n" << DesktopPeer::c_usage;
        return 2;
    }
    const sigset_t stopSignals = ToolProgram::BlockStopSignals();
    DesktopPeer::CutOnSignals();
    return ToolProgram::Guarded("desktop-peer", [&] { return Run(parsed.options, stopSignals); });
}
