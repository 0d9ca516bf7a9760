#pragma once
// PeerStart::PeerRuntime: the framework under a desktop-side tool program
// (desktop-peer, rdp-desktop-peer). It makes a run folder of the program's
// own in $TMPDIR (or /tmp) holding its config.ini and an empty file named
// after the program, from which the framework takes the program's name and
// folder (where "debug.mode" is looked for); then it starts the framework:
// the program's name, the delayed initialisers, error handling, the log's
// directions (standard output, or nowhere) and the configuration. The folder
// is removed with the object. The program deletes the log tree's temporary
// file itself, first thing in main().
//
// PeerStart::RunUntilStopped: the program's work, made on a message thread
// of its own, kept until a stop signal arrives, and destroyed on that thread.
//
// Both are used on the main thread, once per process.

#include "Utils/IBasicInterface.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <boost/filesystem/path.hpp>

#include <signal.h>

#include <functional>
#include <memory>
#include <string>

namespace PeerStart
{
    struct RuntimeOptions
    {
        std::string program;      // the program's name, "desktop-peer"
        std::string configFile;   // copied in as config.ini; empty: none
        bool debugMarker = false; // a "debug.mode" file in the folder
        bool logToStdout = false; // the log tree to standard output
        std::string logLevels;    // log levels to set; empty: as configured
    };

    class PeerRuntime
    {
    public:
        explicit PeerRuntime(const RuntimeOptions& options);
        ~PeerRuntime();

        PeerRuntime(const PeerRuntime&) = delete;
        PeerRuntime& operator=(const PeerRuntime&) = delete;

    private:
        boost::filesystem::path m_dir;
        std::unique_ptr<Utils::IVirtualDestroy> m_errorHandling;
    };

    // Makes the work with `make` on a thread named `threadName`, waits for one
    // of `stopSignals` (blocked beforehand), then destroys the work there.
    template <class Work>
    void RunUntilStopped(const std::string& threadName, const std::function<std::unique_ptr<Work>()>& make,
                         const sigset_t& stopSignals)
    {
        auto thread = std::make_unique<iCore::MsgThread>(threadName, Platform::Thread::NormalPriority, true);
        std::unique_ptr<Work> work;
        iCore::MsgThreadFnBlocked(*thread, [&] { work = make(); });
        int signal = 0;
        sigwait(&stopSignals, &signal);
        iCore::MsgThreadFnBlocked(*thread, [&] { work.reset(); });
    }
}
