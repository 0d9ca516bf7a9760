// rdp-desktop-peer: the application component inside an xrdp session, as a
// program (see README.md). It runs the system's own desktop-side code over
// the session's virtual channel, prints the port of its local WebSocket
// server on standard output, and stops cleanly on SIGINT, SIGTERM or SIGHUP.

#include "PeerSide.h"
#include "XrdpChannel.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/SetupErrorHandling.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/FuncRAII.h"
#include "VMware/Shared/Constants.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevLogV2/Output/LogCoutOutput.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

namespace
{
    namespace fs = boost::filesystem;

    const char* const c_usage = "usage: rdp-desktop-peer [--log] [--config FILE]\n"
                                "  --log writes the log tree, every level, to standard output\n"
                                "  runs inside an xrdp session (DISPLAY names it)\n";

    struct Options
    {
        bool log = false;        // --log: the log tree to standard output
        std::string configFile;  // --config FILE: the config.ini to run with
    };

    void Say(const std::string& line)
    {
        static std::mutex mutex;
        const std::lock_guard<std::mutex> lock(mutex);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    // The folder the program runs from, with its config.ini; removed at the end.
    fs::path MakeRunFolder(const Options& options)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rdp-desktop-peer-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a run folder");
        const fs::path dir(pattern);
        if (!options.configFile.empty()) fs::copy_file(options.configFile, dir / "config.ini");
        // The program's name is taken from here (an empty file).
        std::FILE* f = std::fopen((dir / "rdp-desktop-peer").c_str(), "w");
        if (f == nullptr) throw std::runtime_error("cannot write into the run folder");
        std::fclose(f);
        return dir;
    }

    int Run(const Options& options, const sigset_t& stopSignals)
    {
        const fs::path runDir = MakeRunFolder(options);
        const Utils::FuncRAII removeRunDir([&runDir] {
            boost::system::error_code ec;
            fs::remove_all(runDir, ec);
        });
        std::string exe = (runDir / "rdp-desktop-peer").string();
        char* argv[] = {exe.data(), nullptr};
        Utils::ExeName::Init(1, argv, Utils::CmdLineSplitter::c_rawSplitValue, Utils::CmdLineSplitter::c_rawSplitValue);
        Utils::DelayInitHost::Inst().DoInit();
        const std::unique_ptr<Utils::IVirtualDestroy> errorHandling =
            AppUtils::SetupErrorHandling(AppUtils::ThreadStackCaptureMode::PerThreadControl);
        ZevLogV2::Instance().ChangeDirections([&options](ZevLogV2::LogDirections& dirs) {
            dirs.Clear();
            if (options.log)
            {
                dirs.Add(ZevLogV2::LogDirections::Direction{"cout", ZevLogV2::CreateQuickFormatter(),
                                                            boost::make_shared<ZevLogV2::LogCoutOutput>()});
            }
        });
        // With --log every level is written, the per-packet records too.
        if (options.log) ZevLogV2::Instance().SetLogLevels("R = 4");
        AppUtils::AppConfigParams cfg;
        cfg.m_baseDir = runDir.string();
        AppUtils::AppConfigInstanceSet(cfg);

        auto thread = std::make_unique<iCore::MsgThread>("RdpDesktopPeer", Platform::Thread::NormalPriority, true);
        std::unique_ptr<DesktopPeer::PeerSide> side;
        iCore::MsgThreadFnBlocked(*thread, [&] {
            side = std::make_unique<DesktopPeer::PeerSide>(
                true,
                DesktopPeer::SessionOverChannel(
                    true, RdpDesktopPeer::XrdpChannelFactory(VMware::Shared::Constants::c_virtualChannelName)),
                [](int port) { Say("rdp-desktop-peer ws-port " + std::to_string(port)); });
        });

        int signal = 0;
        sigwait(&stopSignals, &signal);

        iCore::MsgThreadFnBlocked(*thread, [&] { side.reset(); });
        thread.reset();
        Say("rdp-desktop-peer stopped");
        return 0;
    }
}

int main(int argc, char** argv)
{
    // The log tree starts with a file of its own in the temporary folder;
    // this program logs to standard output or not at all.
    ZevLogV2::DeleteDefaultTmpFile();
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--log")
        {
            options.log = true;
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
        return Run(options, stopSignals);
    }
    catch (const std::exception& e)
    {
        std::cerr << "rdp-desktop-peer: " << e.what() << "\n";
        return 1;
    }
}
