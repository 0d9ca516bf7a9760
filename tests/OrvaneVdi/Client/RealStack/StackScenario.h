#pragma once
// RealStackTest::Scenario: one run of the plug-in through the real
// remote-desktop stack (tools/rdp-stack), with every party a real program:
//  - the client xfreerdp loads the built plug-in from a folder of the run
//    that holds its config.ini; the plug-in launches the local media
//    application (tools/media-app) with a script of the scenario, whose event
//    lines go to a file of the run;
//  - xrdp carries the channel into the test user's session, where
//    rdp-desktop-peer runs the desktop side;
//  - client "B", the application inside the desktop, is a WebSocket client of
//    the desktop side's local server, recording what it receives.
// Each process is started here and stopped by its id (what the plug-in
// launched, by the ids of the client's process group); the run folder (under
// /tmp, which the session's user can reach) is removed at the end of a run
// that passed. A failed run keeps it, with the log of every party (xrdp, the
// session manager, the channel relay, the client, each desktop side, the
// local application), and prints where each is.
//
// Made, used and destroyed on the test's thread. Needs root.

#include "OrvaneVdi/Common/BridgeTestKit.h"
#include "RdpStack.h"

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace RealStackTest
{
    // Printable text without JSON escapes that zlib cannot shrink much.
    std::string Noise(std::size_t size, std::uint32_t seed);
    // The media application's pattern text of `size` characters.
    std::string Pattern(std::size_t size);
    // A "send" message of the local application protocol.
    std::string SendMessage(std::int64_t id, const std::string& data);
    // A "transport_state" of the local application protocol that says the
    // channel and the other side's application are both there.
    bool IsBridgeUpState(const boost::json::object& m);
    // The numbers N of the lines of `text` that hold "Packet received [N]".
    std::vector<std::size_t> ReceivedPacketSizes(const std::string& text);

    // The local application the plug-in launches: tools/media-app, run by
    // the scenario's script, or the page tools/media-app-web in headless
    // Chromium ("chromium answers: " + every "recv" it gets).
    enum class LocalApp
    {
        Scripted,
        Chromium,
    };

    struct ScenarioOptions
    {
        // The local media application's steps, one a line.
        std::string localScript{};
        // Every packet crossing the channel is logged on both sides.
        bool packetLog = false;
        LocalApp app = LocalApp::Scripted;
        // More lines of the plug-in's config.ini (an entry in place of the
        // bridge and its keys).
        std::string pluginConfig{};
    };

    class Scenario
    {
    public:
        explicit Scenario(const ScenarioOptions& options);
        ~Scenario();

        Scenario(const Scenario&) = delete;
        Scenario& operator=(const Scenario&) = delete;

        // The server, the client with the plug-in, and the session; the
        // desktop side is not started yet.
        void StartStack();
        // rdp-desktop-peer in the session, and client B connected to it.
        void StartDesktop();
        // rdp-desktop-peer in the session in a tool's role (`args`, such as
        // "--bench"), with `config` as its config.ini; no client B.
        void StartDesktopTool(const std::vector<std::string>& args, const std::string& config);
        // Kills the desktop side by its id with `signal`; its exit status.
        int StopDesktop(int signal);

        // B hears that the channel is up and the local application is there:
        // a "transport_state" with "connected" and "remote_connected" true
        // after B's `from`-th entry.
        bool WaitBridgeUp(std::size_t from = 0);
        // The first message of B's current client, after entry `from`, for
        // which `match` holds; its index, or -1 after the limit.
        int WaitB(const std::function<bool(const boost::json::object&)>& match, std::size_t from = 0,
                  std::chrono::milliseconds limit = TestSupport::kWaitLimit);
        void SendFromB(const std::string& text);
        boost::json::object BMessage(std::size_t index) const;
        std::size_t BSize() const { return m_b.journal.Size(); }

        // The local media application's event lines; the messages it received.
        std::vector<std::string> LocalLines() const;
        std::vector<boost::json::object> LocalMessages() const;
        // Waits until the local application's received messages, from the
        // `from`-th on, hold one for which `match` holds.
        bool WaitLocal(const std::function<bool(const boost::json::object&)>& match,
                       std::chrono::milliseconds limit = TestSupport::kWaitLimit, std::size_t from = 0) const;
        // Waits until the local application's event lines hold `count` lines
        // equal to `line`.
        bool WaitLocalLines(const std::string& line, std::size_t count) const;

        std::string ClientOutput() const;
        std::string DesktopOutput() const;
        // Whether the client's output holds `text`, within the limit.
        bool WaitClient(const std::string& text, std::chrono::milliseconds limit = TestSupport::kWaitLimit) const;
        // The folder with every log of the run, for a failure's message.
        std::string Where() const;
        // The logs a failed run keeps, one a line with what it holds; the
        // destructor of a failed run prints it.
        std::string KeptLogs() const;

        RdpStack::Stack& Stack() { return *m_stack; }
        // The session's channel relay (xrdp-chansrv); -1 when none runs.
        pid_t ChannelServer() const;

    private:
        // Ends what the plug-in launched, which outlives the client.
        void StopLaunchedApplications() const;
        // Starts rdp-desktop-peer with `args`; the file of its output.
        std::filesystem::path LaunchDesktop(const std::vector<std::string>& args);

        std::filesystem::path m_run;
        ScenarioOptions m_options;
        std::unique_ptr<RdpStack::Stack> m_stack;
        pid_t m_clientGroup = -1;  // the client's process group, where what it launches runs
        std::string m_display;
        std::unique_ptr<RdpStack::Daemon> m_desktop;
        int m_desktopRuns = 0;
        BridgeTest::AppClients m_b;
        int m_bClient = -1;
    };
}
