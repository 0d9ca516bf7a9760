#pragma once
// ChannelTools::ChannelScenario: one configured plug-in entry over the
// channel, as one process tree: vc-host (the remote-desktop client's
// stand-in) loads the built plug-in from a folder of its own whose
// config.ini logs to the standard output and names the entry, and
// desktop-peer connects to vc-host's wire in the role that is that entry's
// far side. The test owns the scenario and uses it from its own thread;
// every wait is bounded. Destruction ends both processes and removes the
// folder.

#include "Support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace ChannelTools
{
    // An output line equal to `line`.
    TestSupport::LineMatch Exactly(std::string line);
    // An output line that ends with `tail`.
    TestSupport::LineMatch EndsWith(std::string tail);

    class ChannelScenario
    {
    public:
        // `entry` is the value of OrvVmwareEntry, `role` desktop-peer's role.
        ChannelScenario(const std::string& entry, const std::string& role);
        ~ChannelScenario();

        ChannelScenario(const ChannelScenario&) = delete;
        ChannelScenario& operator=(const ChannelScenario&) = delete;

        // Both processes started and desktop-peer connected.
        bool Started() const { return m_desktop != nullptr; }

        TestSupport::ChildProcess& Host() { return *m_host; }
        TestSupport::ChildProcess& Desktop() { return *m_desktop; }

        // Disconnects the channel (the entry's objects go) and ends vc-host
        // by its own exit command: true when it exits with 0.
        testing::AssertionResult Finish(const std::string& lineAfterDisconnect);

    private:
        std::filesystem::path m_dir;
        std::unique_ptr<TestSupport::ChildProcess> m_host;
        std::unique_ptr<TestSupport::ChildProcess> m_desktop;
    };
}
