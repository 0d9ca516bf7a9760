#pragma once
// SoakKit::BridgeTree: the plug-in's whole road as separate processes, for
// the soak and the benchmarks. vc-host loads a copy of the built plug-in from
// a temporary folder (its home, with a config.ini that launches /bin/echo as
// the media application and ignores its end), and desktop-peer connects to
// vc-host's wire. The two ends' applications are the caller's: clients of
// LocalPort() (the plug-in's WebSocket server) and of DesktopPort()
// (desktop-peer's).
//
// The plug-in's WebSocket port comes from the media application's command
// line, which /bin/echo prints to the host's output (the child inherits it),
// so the plug-in's own log need not go to the console: a benchmark measures
// the plug-in as a user runs it, with its default log directions.
//
// The processes' output is read as it comes and dropped, but for the lines
// that give the ports and those that tell of a session's end, which are
// counted (these need `consoleLog`). Made and destroyed on one thread; the
// getters may be called from any thread.

#include "ChildProgram.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SoakKit
{
    struct TreeOptions
    {
        std::string vcHost;
        std::string plugin;
        std::string desktopPeer;
        // desktop-peer's arguments besides the wire's port: by default it
        // reads as fast as the data comes.
        std::vector<std::string> desktopArgs = {"--read-batch", "64"};
        // Lines added to the plug-in's config.ini.
        std::string config;
        // The plug-in logs to the console as well (LogToCout), so that the
        // ends of sessions are counted; off, SessionsClosed() stays 0.
        bool consoleLog = true;
    };

    // The options for the programs at these paths, the rest by default.
    TreeOptions BuiltTree(const std::string& vcHost, const std::string& plugin, const std::string& desktopPeer);

    class BridgeTree
    {
    public:
        // Starts both programs and waits (up to 30 s) for their ports;
        // throws std::runtime_error when one does not come.
        explicit BridgeTree(const TreeOptions& options);
        ~BridgeTree();

        int LocalPort() const { return m_localPort; }
        int DesktopPort() const { return m_desktopPort; }
        pid_t HostPid() const { return m_host->Pid(); }
        std::size_t SessionsClosed() const { return m_sessionsClosed.load(); }

    private:
        // Waits for the wire's port (before desktop-peer exists) or for both
        // WebSocket ports (after); returns the wire's.
        int WaitForNumber(const std::string& what);
        void OnLine(const std::string& line);

        std::filesystem::path m_dir;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        int m_wirePort = 0;
        int m_localPort = 0;
        int m_desktopPort = 0;
        std::atomic<std::size_t> m_sessionsClosed{0};
        std::unique_ptr<ChildProgram> m_host;
        std::unique_ptr<ChildProgram> m_desktop;
    };
}
