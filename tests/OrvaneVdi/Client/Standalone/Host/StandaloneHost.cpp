// standalone-host: a host executable of the standalone bridge client, as the
// tests start it. It starts the application frame from a folder of its own
// (its config.ini; the report and log folders resolve against it), then runs
// the standalone client over TCP or shared memory (ExecTcpClient or
// ExecSharedMemClient) and waits until that client ends by itself. When it
// has ended, the host starts another one, so that a desktop side that went
// away and came back is served again; SIGTERM or SIGINT asks it to stop: the
// running client is left to end by itself, then the program exits with 0.
//
//   standalone-host --dir DIR --peer FILE
//
// FILE names the desktop side in its first line, "tcp HOST:PORT" or
// "shmem NAME" (or "none": a standalone client without either, which the
// client refuses); it is read again before each client starts, so a desktop
// side that comes back elsewhere is found. (Write it whole and rename it into
// place.)
//
// Standard output, one line each:
//   standalone-host client <n> started     the n-th client exists (from 1)
//   standalone-host client <n> ended       it has ended by itself
//   standalone-host stopped                after a stop request, at the end
// with the log records between them when config.ini sets LogToCout. A bad
// command line exits with 2, an unreadable FILE with 1.

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppLogSetup.h"
#include "AppUtils/AppStart.h"
#include "OrvaneVdi/Client/ExecClient.h"
#include "OrvaneVdi/Extras/QtCoreApp.h"
#include "Utils/ExeName.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevNet/Addr.h"
#include "ZevNet/HostAddr.h"
#include "ZevNet/NetThread.h"
#include "ZevWebSock/WorkStats.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // The pause before the next client, so that a desktop side that is away
    // is not asked again at full speed.
    constexpr std::chrono::milliseconds c_restartPause{200};

    // The stop request of a signal, which also ends the pause between clients
    // at once.
    class StopRequest
    {
    public:
        void Set()
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
        }

        bool IsSet()
        {
            const std::lock_guard lock(m_mutex);
            return m_stop;
        }

        // True when the stop came within `pause`.
        bool WaitFor(std::chrono::milliseconds pause)
        {
            std::unique_lock lock(m_mutex);
            return m_changed.wait_for(lock, pause, [this] { return m_stop; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_stop = false;
    };

    struct Options
    {
        std::string dir;
        std::string peerFile;
    };

    bool Parse(int argc, char** argv, Options& o)
    {
        const std::vector<std::string> args(argv + 1, argv + argc);
        for (std::size_t i = 0; i + 1 < args.size(); i += 2)
        {
            if (args[i] == "--dir") o.dir = args[i + 1];
            else if (args[i] == "--peer") o.peerFile = args[i + 1];
            else return false;
        }
        return args.size() == 4 && !o.dir.empty() && !o.peerFile.empty();
    }

    void Say(const std::string& line)
    {
        static std::mutex mutex;
        const std::lock_guard<std::mutex> lock(mutex);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    // A client for the desktop side that the peer file names now.
    std::unique_ptr<Utils::IVirtualDestroy> StartClient(const std::string& peerFile)
    {
        std::string kind;
        std::string where;
        std::ifstream(peerFile) >> kind >> where;
        if (kind == "tcp")
        {
            const ZevNet::Addr addr(where, std::string());
            return OrvaneVdi::Client::ExecTcpClient(ZevNet::HostAddr(addr.m_host, addr.m_port));
        }
        if (kind == "shmem" && !where.empty())
        {
            return OrvaneVdi::Client::ExecSharedMemClient(where);
        }
        if (kind == "none")
        {
            return OrvaneVdi::Client::ExecSharedMemClient(std::string());
        }
        throw std::runtime_error("no desktop side in " + peerFile);
    }

    void Run(const Options& o, StopRequest& stop)
    {
        // The program's name, and with it the folder of config.ini, is taken
        // from an empty file in that folder.
        std::string exe = o.dir + "/standalone-host";
        if (!std::ofstream(exe, std::ios::app)) throw std::runtime_error("cannot write into " + o.dir);
        char* argv[] = {exe.data(), nullptr};
        const std::unique_ptr<Utils::IVirtualDestroy> frame = AppStartWithAsyncDest(1, argv);
        const ZandorAppSetup::AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
            L"config.ini", std::wstring(), std::wstring(), AppUtils::ZandorAppMode::VdiModuleOrvane,
            ZandorAppSetup::VdiMode::NonActive, Utils::ExeName::Instance().ExePath().parent_path()));
        const std::unique_ptr<Utils::IVirtualDestroy> logSetup = AppUtils::SetupLogFromConfig(
            AppUtils::AppConfigInstance(), setup.Paths(), ZandorAppSetup::OrvaneVdiDebugMode());
        const std::unique_ptr<Utils::IVirtualDestroy> qtApp = OrvaneVdi::Common::CreateQtCoreApp();

        for (int n = 1;; ++n)
        {
            std::unique_ptr<Utils::IVirtualDestroy> client = StartClient(o.peerFile);
            Say("standalone-host client " + std::to_string(n) + " started");
            client.reset();
            Say("standalone-host client " + std::to_string(n) + " ended");
            if (stop.IsSet() || stop.WaitFor(c_restartPause)) break;
        }
        ZevWebSock::FinalizeThreadApi(false);
        ZevNet::NetThread::ManualShutdown(false);
    }
}

int main(int argc, char** argv)
{
    ZevLogV2::DeleteDefaultTmpFile();
    Options options;
    if (!Parse(argc, argv, options))
    {
        std::cerr << "usage: standalone-host --dir DIR --peer FILE\n";
        return 2;
    }

    // Every thread inherits the mask: only the waiter below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    StopRequest stop;
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stop.Set();
    });

    try
    {
        Run(options, stop);
    }
    catch (const std::exception& e)
    {
        std::cerr << "standalone-host: " << e.what() << "\n";
        std::_Exit(1);
    }
    waiter.join();
    Say("standalone-host stopped");
    return 0;
}
