#pragma once
// EndToEnd::Road: the whole road of a message, as one process tree per
// scenario. vc-host (the remote-desktop client's stand-in) loads the built
// plug-in from a temporary folder that holds it and its config.ini; the
// plug-in launches the media application through its configured launcher
// template; desktop-peer (the desktop side) connects to vc-host's wire; and
// client B, the system's own WebSocket client in the test process, stands
// for the desktop's application on desktop-peer's local WebSocket server.
//
// The media applications answer what they receive, so a text sent by B
// crosses the channel to the media application and comes back to B:
//   Echo      tools/media-app with the script "echo": the same data;
//   Node      tools/media-app-node: "node answers: " + data;
//   Chromium  tools/media-app-web in headless Chromium: "chromium answers: " + data.
//
// The test owns the road and uses it from its own thread; every wait is
// bounded. Destruction ends B, desktop-peer, and vc-host's process group
// (the media application with it), and removes the folder.

#include "OrvaneVdi/Client/ShortTempFolder.h"
#include "OrvaneVdi/Common/BridgeTestKit.h"
#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace EndToEnd
{
    enum class MediaApp
    {
        Echo,
        Node,
        Chromium,
    };

    struct RoadOptions
    {
        MediaApp app = MediaApp::Echo;
        // The echo application's script, one step a line.
        std::vector<std::string> script = {"echo 1000000"};
        // desktop-peer's log tree on its output, every level: it dumps each
        // message whole, on the thread that also answers the session's pings.
        bool desktopLog = true;
    };

    // What a media application sends once connected (none for the echo),
    // and the prefix it puts before the data it answers with.
    struct AppTexts
    {
        std::string greeting;
        std::string answerPrefix;
    };
    AppTexts Texts(MediaApp app);

    class Road
    {
    public:
        // Starts the tree and waits until B hears that the channel is up and
        // the media application is connected; `Up()` tells whether it did.
        explicit Road(const RoadOptions& options = {});
        ~Road();

        Road(const Road&) = delete;
        Road& operator=(const Road&) = delete;

        bool Up() const { return m_up; }
        const std::filesystem::path& Dir() const { return m_dir; }
        TestSupport::ChildProcess& Host() { return *m_host; }
        TestSupport::ChildProcess& Desktop() { return *m_desktop; }

        // A vc-host command, and its acknowledgement. Lines holding each of
        // `before`, in order, must come ahead of it: what the command's work
        // logged.
        bool Command(const std::string& command, const std::vector<std::string>& before = {});

        // B sends a "send" message with `data`, or a text as it is.
        void Send(const std::string& data);
        void SendText(const std::string& text);
        // The data of the next "recv" message B gets (after the last one this
        // returned); empty, and a failure, when none comes.
        std::optional<std::string> NextRecv();
        // Whether B's connection failed (after what this already returned).
        bool WaitBFailed();
        // Replaces B by a new connection and waits until it is open. Inside
        // the server's reconnection window the new connection takes the
        // failed one's place unannounced: no new state reaches it.
        bool ReconnectB();

        // Sends `data` and checks that the media application's answer comes back.
        testing::AssertionResult RoundTrip(const std::string& data);

        // Disconnects the channel and ends vc-host by its own exit command:
        // the host is still alive and leaves cleanly.
        testing::AssertionResult Finish();

    private:
        // B's next journal entry of its current client after m_seen that
        // `match` accepts; its text, or empty after the wait limit.
        std::optional<std::string> NextEntry(const std::function<bool(const std::string&)>& match);
        bool WaitUntilUp();

        // Under a short root: Chromium's profile holds its singleton socket.
        ClientTest::ShortTempFolder m_folder;
        const std::filesystem::path m_dir;
        MediaApp m_app;
        std::unique_ptr<TestSupport::ChildProcess> m_host;
        std::unique_ptr<TestSupport::ChildProcess> m_desktop;
        std::unique_ptr<BridgeTest::AppClients> m_b;
        int m_client = -1;
        int m_deskWsPort = 0;
        std::size_t m_seen = 0;
        std::int64_t m_nextId = 1;
        bool m_up = false;
        bool m_greeted = false;
    };
}
