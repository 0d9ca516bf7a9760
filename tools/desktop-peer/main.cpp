// desktop-peer: the application component inside the virtual desktop, as a
// program for tests and demonstrations (see README.md). It runs the system's
// own desktop-side code against the stand-in remote-desktop client vc-host
// (or serves a standalone client over TCP or shared memory), prints the
// ports it uses on standard output, and stops cleanly on SIGINT, SIGTERM or
// SIGHUP.

#include "NumberSender.h"
#include "PeerOptions.h"
#include "PeerSide.h"
#include "PeerTransport.h"
#include "WireChannel.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/SetupErrorHandling.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/FuncRAII.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevLogV2/Output/LogCoutOutput.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;

    // One line on standard output, whole, whichever thread writes it.
    void Say(const std::string& line)
    {
        static std::mutex mutex;
        const std::lock_guard<std::mutex> lock(mutex);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    // The folder the program runs from: its config.ini, and "debug.mode"
    // when the debug marker is asked for. Removed at the end.
    fs::path MakeRunFolder(const DesktopPeer::PeerOptions& options)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/desktop-peer-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a run folder");
        const fs::path dir(pattern);
        if (!options.configFile.empty()) fs::copy_file(options.configFile, dir / "config.ini");
        // The program's name is taken from here (an empty file), and with it
        // the folder where "debug.mode" is looked for.
        const auto touch = [&dir](const char* name) {
            std::FILE* f = std::fopen((dir / name).c_str(), "w");
            if (f == nullptr) throw std::runtime_error("cannot write into the run folder");
            std::fclose(f);
        };
        touch("desktop-peer");
        if (options.debugMarker) touch("debug.mode");
        return dir;
    }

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

    void SetUpLogging(bool toStdout)
    {
        ZevLogV2::Instance().ChangeDirections([toStdout](ZevLogV2::LogDirections& dirs) {
            dirs.Clear();
            if (toStdout)
            {
                dirs.Add(ZevLogV2::LogDirections::Direction{"cout", ZevLogV2::CreateQuickFormatter(),
                                                            boost::make_shared<ZevLogV2::LogCoutOutput>()});
            }
        });
    }

    int Run(const DesktopPeer::PeerOptions& options, const sigset_t& stopSignals)
    {
        const fs::path runDir = MakeRunFolder(options);
        const Utils::FuncRAII removeRunDir([&runDir] {
            boost::system::error_code ec;
            fs::remove_all(runDir, ec);
        });
        std::string exe = (runDir / "desktop-peer").string();
        char* argv[] = {exe.data(), nullptr};
        Utils::ExeName::Init(1, argv, Utils::CmdLineSplitter::c_rawSplitValue, Utils::CmdLineSplitter::c_rawSplitValue);
        Utils::DelayInitHost::Inst().DoInit();
        const std::unique_ptr<Utils::IVirtualDestroy> errorHandling =
            AppUtils::SetupErrorHandling(AppUtils::ThreadStackCaptureMode::PerThreadControl);
        SetUpLogging(options.log);
        AppUtils::AppConfigParams cfg;
        cfg.m_baseDir = runDir.string();
        AppUtils::AppConfigInstanceSet(cfg);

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

        auto thread = std::make_unique<iCore::MsgThread>("DesktopPeer", Platform::Thread::NormalPriority, true);
        std::unique_ptr<DesktopPeer::PeerSide> side;
        std::unique_ptr<DesktopPeer::NumberSender> numbers;
        iCore::MsgThreadFnBlocked(*thread, [&] {
            if (options.role == "echo")
            {
                side = std::make_unique<DesktopPeer::PeerSide>(transport);
            }
            else if (options.role == "numbers")
            {
                numbers = std::make_unique<DesktopPeer::NumberSender>(
                    DesktopPeer::WireChannelFactory(DesktopPeer::ConnectTo(*options.hostPort), options.faults), Say);
            }
            else
            {
                side = std::make_unique<DesktopPeer::PeerSide>(
                    !options.listen, transport, [](int port) { Say("desktop-peer ws-port " + std::to_string(port)); });
            }
        });

        int signal = 0;
        sigwait(&stopSignals, &signal);

        iCore::MsgThreadFnBlocked(*thread, [&] {
            side.reset();
            numbers.reset();
        });
        thread.reset();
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

    // Every thread inherits the mask: only the sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try
    {
        return Run(parsed.options, stopSignals);
    }
    catch (const std::exception& e)
    {
        std::cerr << "desktop-peer: " << e.what() << "\n";
        return 1;
    }
}
