#pragma once
// ToolScenario: one run of a transport tool in channel mode, as one process
// tree per test. vc-host (the remote-desktop client's stand-in) loads the
// built plug-in from a temporary folder that holds it and its config.ini
// (logging to standard output); desktop-peer, given its own config.ini,
// connects to vc-host's wire in the role the test names (none: the bridge's
// desktop side). vc-host's channel connects when desktop-peer does.
//
// The test owns it and uses it from its own thread; every wait is bounded.
// Destruction ends both process groups and removes the folder.

#include "Support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TranspTools
{
    struct ScenarioConfig
    {
        std::string host;                  // the plug-in's config.ini lines
        std::string desktop;               // desktop-peer's config.ini lines
        std::vector<std::string> role;     // desktop-peer's role options; none: no desktop-peer
    };

    class ToolScenario
    {
    public:
        explicit ToolScenario(const ScenarioConfig& config);
        ~ToolScenario();

        ToolScenario(const ToolScenario&) = delete;
        ToolScenario& operator=(const ToolScenario&) = delete;

        TestSupport::ChildProcess& Host() { return *m_host; }
        TestSupport::ChildProcess& Desktop() { return *m_desktop; }

        // The next line of `process` that holds `part`; empty (and a
        // failure) when none comes within `limit`.
        static std::optional<std::string> Line(TestSupport::ChildProcess& process, const std::string& part,
                                               std::chrono::milliseconds limit = TestSupport::kWaitLimit);

        // A vc-host command, answered by "vc-host ok <command>".
        bool Command(const std::string& command);

        // Disconnects the channel and ends vc-host with its own exit command:
        // the tool let it go, and it exits with 0.
        void Finish();

    private:
        std::filesystem::path m_dir;
        std::unique_ptr<TestSupport::ChildProcess> m_host;
        std::unique_ptr<TestSupport::ChildProcess> m_desktop;
    };
}
