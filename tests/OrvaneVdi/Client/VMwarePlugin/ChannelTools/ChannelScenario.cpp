/*
 * Builds a throwaway folder holding the plug-in and its configuration, starts vc-host on it, then
 * starts desktop-peer with the port that vc-host prints. The constructor reports failure through
 * state: a null m_desktop is what Started() sees, so callers check that before using Desktop().
 * Finish drives vc-host over its standard input, while the destructor also cleans up after a test
 * that stopped halfway.
 */
#include "ChannelScenario.h"

#include <unistd.h>

#include <fstream>
#include <random>

namespace ChannelTools
{
    namespace fs = std::filesystem;

    TestSupport::LineMatch Exactly(std::string line)
    {
        return [line = std::move(line)](const std::string& l) { return l == line; };
    }

    TestSupport::LineMatch EndsWith(std::string tail)
    {
        return [tail = std::move(tail)](const std::string& l) { return l.ends_with(tail); };
    }

    ChannelScenario::ChannelScenario(const std::string& entry, const std::string& role)
    {
        std::random_device rd;
        // The process id and a random number keep concurrent or repeated runs from sharing a
        // folder.
        m_dir = fs::temp_directory_path() / ("channel-tool-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(m_dir);
        const fs::path plugin = m_dir / "libZevVMwarePlugin.so";
        fs::copy_file(ZEV_PLUGIN, plugin);
        // The temporary stream closes at the end of this statement, so the settings are written
        // out before vc-host starts.
        std::ofstream(m_dir / "config.ini") << "LogToCout = true\nOrvVmwareEntry = " << entry << "\n";

        // The plug-in's data folder lies under the home folder.
        m_host = std::make_unique<TestSupport::ChildProcess>(
            std::vector<std::string>{VC_HOST_EXE, "--plugin", plugin.string()},
            TestSupport::ChildProcessOptions{{{"HOME", m_dir.string()}, {"XDG_DATA_HOME", (m_dir / "data").string()}},
                                             true});
        const std::string portPrefix = "vc-host port ";
        const auto port = m_host->WaitForLine(portPrefix);
        if (!port) return;
        m_desktop = std::make_unique<TestSupport::ChildProcess>(
            std::vector<std::string>{DESKTOP_PEER_EXE, "--host-port", port->substr(portPrefix.size()), "--role", role,
                                     "--log"},
            TestSupport::ChildProcessOptions{{}, true});
    }

    ChannelScenario::~ChannelScenario()
    {
        // Both processes go before the folder, since vc-host was started on the plug-in inside it.
        m_desktop.reset();
        m_host.reset();
        // With an error code, remove_all reports a failed removal without throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    testing::AssertionResult ChannelScenario::Finish(const std::string& lineAfterDisconnect)
    {
        m_host->WriteLine("disconnect");
        if (!m_host->WaitForLine(TestSupport::Contains(lineAfterDisconnect), lineAfterDisconnect) ||
            !m_host->WaitForLine("vc-host ok disconnect"))
        {
            return testing::AssertionFailure() << "the disconnection did not end the entry";
        }
        m_host->WriteLine("exit 0");
        const std::optional<int> code = m_host->WaitExit();
        // An empty optional also differs from 0, so a missing exit code fails here and is reported
        // as -1000.
        if (code != 0) return testing::AssertionFailure() << "vc-host ended with " << (code ? *code : -1000);
        return testing::AssertionSuccess();
    }
}
