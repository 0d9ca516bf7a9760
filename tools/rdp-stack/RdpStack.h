#pragma once
// RdpStack::Stack: a real remote-desktop stack on 127.0.0.1, for the
// plug-in's end-to-end runs: xrdp-sesman and xrdp in the foreground, each in
// a mount namespace of its own where /etc/xrdp is the run folder's
// configuration (xrdp reads the session manager's port from there), ports
// the system hands out, a session of the test user with Xvnc and a session
// script that lives until it is ended, and the client xfreerdp on an Xvfb
// display, loading the plug-in under test as the channel's add-in.
//
// Every process is started here and stopped by its process id; the session
// script, which the session manager starts, is ended by the id it announces.
// The destructor stops the client, logs the session off (waiting, bounded,
// until the session manager has ended it), then the server and the display.
//
// Needs root. Made, used and destroyed on one thread; the run folder is the
// caller's.

#include "Daemon.h"
#include "StackFiles.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace RdpStack
{
    // Polls `condition` every few milliseconds until it holds; false once
    // `limit` has passed.
    bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

    // Whether `file` holds `text` (false when it cannot be read).
    bool FileHolds(const std::filesystem::path& file, const std::string& text);

    class Stack
    {
    public:
        explicit Stack(const std::filesystem::path& run);
        ~Stack();

        Stack(const Stack&) = delete;
        Stack& operator=(const Stack&) = delete;

        // Starts the session manager and xrdp; returns once each listens on
        // its port itself. First it removes what killed sessions of the test
        // user left of their displays (StaleDisplays.h). A port that another program took after it was
        // chosen is chosen again (at most three starts).
        void StartServer();
        // Starts the display and the client with the plug-in at `plugin`
        // (its folder holds its config.ini); `env` is added to the client's
        // environment, which the plug-in and what it launches inherit.
        void StartClient(const std::filesystem::path& plugin, const std::map<std::string, std::string>& env);
        // The session's display (":10"), once the session script runs; empty
        // when it did not start within `limit`.
        std::string WaitSession(std::chrono::milliseconds limit);
        // The user's log-off: the session script ends.
        void EndSession();
        // Whether the session manager has ended the session within `limit`.
        bool WaitSessionEnded(std::chrono::milliseconds limit) const;
        // xrdp goes away (SIGTERM); the session manager stays.
        void StopServer();

        Daemon& Client() { return *m_client; }
        const std::filesystem::path& RunFolder() const { return m_run; }
        const ServerPorts& Ports() const { return m_ports; }

    private:
        std::unique_ptr<Daemon> StartInNamespace(const std::vector<std::string>& argv, const std::string& output);

        std::filesystem::path m_run;
        ServerPorts m_ports;
        std::string m_password;
        std::optional<pid_t> m_sessionPid;
        bool m_sessionEnded = false;
        std::unique_ptr<Daemon> m_sesman;
        std::unique_ptr<Daemon> m_xrdp;
        std::unique_ptr<Daemon> m_xvfb;
        std::unique_ptr<Daemon> m_client;
    };
}
