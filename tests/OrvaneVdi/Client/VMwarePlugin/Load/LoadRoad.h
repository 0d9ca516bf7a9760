#pragma once
// LoadTest::Road: the bridge under load, as one process tree per scenario.
// vc-host (the remote-desktop client's stand-in) loads the built plug-in from
// a temporary folder with its config.ini; desktop-peer (the desktop side)
// connects to vc-host's wire and reads the channel in batches, so that it
// keeps up with a host that writes as fast as it can; and two media-app
// processes stand for the applications at both ends, each driven by the
// test through its standard input:
//   Local()   the local media application, a client of the plug-in's
//             WebSocket server (the launcher starts /bin/true, whose end is
//             ignored, so the test's application is the server's only one);
//   Remote()  the desktop's application, a client of desktop-peer's server.
//
// The applications send numbered texts ("burst N SIZE") and report each one
// they receive ("got <id>") and each "error" answer ("error-for <id>"):
// Crossed() checks that every message of a burst reached the other side
// exactly once and in order, or that its sender got an "error" for it.
//
// A road without a desktop side (RoadOptions::desktop false) has only the
// plug-in and the local application: every "send" is refused.
//
// A road over TCP (RoadOptions::tcp) puts the plug-in's client in its TCP
// mode: desktop-peer starts first and serves it on a TCP port of its own
// ("--tcp-listen 0"), and the plug-in's config.ini names that port in
// "OrvVdiCliTcpServer"; vc-host's wire stays unused.
//
// The test owns the road and uses it from its own thread; every wait is
// bounded. Destruction ends the applications, desktop-peer and vc-host's
// process group, and removes the folder; when the test failed while the
// road was up, the folder stays, with each process's output in it
// (host.log, desktop.log, local.log, remote.log; desktop-peer writes its
// log records only with "--log" among RoadOptions::desktopArgs), and its
// path goes to the test's standard error.

#include "Crossing.h"

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LoadTest
{
    struct RoadOptions
    {
        bool desktop = true;
        // desktop-peer's arguments besides the wire's port.
        std::vector<std::string> desktopArgs = {"--read-batch", "64"};
        // Lines added to the plug-in's config.ini.
        std::string config;
        // desktop-peer's config.ini, when not empty (else it has none).
        std::string desktopConfig;
        // Variables set for vc-host on top of the test's own environment.
        std::vector<std::pair<std::string, std::string>> hostEnvironment;
        // Whether the road waits, at its start, until both applications
        // heard that it is up (else the test waits when it needs to).
        bool waitUp = true;
        // The plug-in's client talks to desktop-peer over TCP (with a desktop side only).
        bool tcp = false;
    };

    // One media-app, its steps written to its standard input.
    class App
    {
    public:
        App(const std::string& name, int port);

        TestSupport::ChildProcess& Process() { return *m_process; }
        const std::string& Name() const { return m_name; }

        // A step of the script; false when the application is gone.
        bool Step(const std::string& step);
        // Waits until the bridge reports both ends connected.
        bool WaitUp();
        // Sends `count` numbered texts of `size` bytes back to back; the id
        // of the first (the others follow it).
        std::int64_t Burst(std::size_t count, std::size_t size);
        // Waits until the application has handed the whole burst over.
        bool WaitBurstSent(std::size_t count, std::size_t size, std::chrono::milliseconds limit);

    private:
        std::string m_name;
        std::unique_ptr<TestSupport::ChildProcess> m_process;
        std::int64_t m_nextId = 0;
    };

    class Road
    {
    public:
        explicit Road(const RoadOptions& options = {});
        ~Road();

        Road(const Road&) = delete;
        Road& operator=(const Road&) = delete;

        // Whether everything started (and, with a desktop side and waitUp,
        // whether both applications heard that the road is up).
        bool Up() const { return m_up; }

        TestSupport::ChildProcess& Host() { return *m_host; }
        TestSupport::ChildProcess& Desktop() { return *m_desktop; }
        App& Local() { return *m_local; }
        App& Remote() { return *m_remote; }

        // A vc-host command, and its acknowledgement.
        bool Command(const std::string& command);
        // vc-host's resident memory now, in kB (0 when it does not answer).
        long long HostRssKb();
        // How many sessions the plug-in closed so far.
        std::size_t SessionsClosed() const;
        // How many of desktop-peer's messages came while the host had no
        // channel open, so far (vc-host's `dropped`); empty when it does not answer.
        std::optional<std::size_t> HostDropped();
        // How many writes the host took and lost so far: never passed on,
        // and not answered cancelled while their channel was open (vc-host's
        // `lost`); empty when it does not answer.
        std::optional<std::size_t> HostLost();
        // The host's `count` lines up to the session close that followed
        // the first `closed` ones (the plug-in logs there; the close names
        // its cause), or its last ones when there was none, for a failure's
        // message.
        std::string HostLinesToClose(std::size_t closed, std::size_t count) const;

    private:
        // One of vc-host's figures: the number on the line "vc-host <command> <n>".
        std::optional<std::size_t> HostFigure(const std::string& command);
        // Starts desktop-peer with `args` and its options, and the remote
        // application on its WebSocket server; false when it did not start.
        bool StartDesktop(std::vector<std::string> args, const RoadOptions& options);

        std::filesystem::path m_dir;
        std::unique_ptr<TestSupport::ChildProcess> m_host;
        std::unique_ptr<TestSupport::ChildProcess> m_desktop;
        std::unique_ptr<App> m_local;
        std::unique_ptr<App> m_remote;
        bool m_up = false;
        bool m_failedBefore = false;  // the test had failed already when the road was made
    };

    // Waits until each of the `count` messages from `first` on has either
    // arrived at `to` or been answered with an "error" at `from` (giving up
    // when nothing changes for `idle`), and a few seconds more while further
    // ones come, then checks that every one arrived exactly once, in order
    // and unchanged, or got its "error" and did not arrive: a second arrival
    // or answer that comes after the last first one is seen too (AwaitCrossing).
    // `errors` receives how many got one.
    testing::AssertionResult Crossed(App& from, App& to, std::int64_t first, std::size_t count,
                                     std::size_t* errors = nullptr,
                                     std::chrono::milliseconds idle = std::chrono::seconds(30));

    // Crossed, on a road whose host lost `lost` writes that the plug-in
    // counts written (Road::HostLost): a message that lay in one of them
    // neither arrives nor is answered, so up to `lost` messages may do
    // neither, each of them after the last one that arrived (the desktop's
    // session takes nothing past a gap). The wait ends once no more came for
    // a few seconds with every message accounted for or at most `lost` not
    // (a late arrival only lowers the count).
    testing::AssertionResult CrossedUpToLost(App& from, App& to, std::int64_t first, std::size_t count,
                                             std::size_t lost, Crossing& crossing,
                                             std::chrono::milliseconds idle = std::chrono::seconds(30));

    // One more message from `from` reaches `to` within `limit`.
    testing::AssertionResult CrossesWithin(App& from, App& to, std::chrono::milliseconds limit);

    // For the scenarios that measure the host's memory. AddressSanitizer
    // holds freed blocks back in a quarantine of 256 MB before reusing them,
    // so the host's resident memory would grow with every message until it
    // fills: here freed memory is reused at once, and the figure is the
    // program's own again.
    void HostReusesFreedMemory(RoadOptions& options);
}
