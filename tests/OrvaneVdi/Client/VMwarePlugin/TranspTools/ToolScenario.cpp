/*
 * Builds a folder for the run, starts vc-host on it and waits for the port line it prints. That
 * port goes on desktop-peer's command line, which is why the two processes start in this order.
 * Line and Command wait on a child's output, and Finish makes the ordinary end through Command.
 * The destructor clears up what is left, also after a test that stopped early.
 */
#include "ToolScenario.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>

namespace TranspTools
{
    namespace fs = std::filesystem;

    ToolScenario::ToolScenario(const ScenarioConfig& config)
    {
        std::random_device rd;
        m_dir = fs::temp_directory_path() / ("transp-tool-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(m_dir);
        const fs::path plugin = m_dir / "libZevVMwarePlugin.so";
        fs::copy_file(ZEV_PLUGIN, plugin);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // vc-host starts.
        std::ofstream(m_dir / "config.ini") << "LogToCout = true\n" << config.host;
        std::ofstream(m_dir / "desktop.ini") << config.desktop;

        // The plug-in's data folder lies under the home folder.
        m_host = std::make_unique<TestSupport::ChildProcess>(
            std::vector<std::string>{VC_HOST_EXE, "--plugin", plugin.string()},
            TestSupport::ChildProcessOptions{
                {{"HOME", m_dir.string()}, {"XDG_DATA_HOME", (m_dir / "data").string()}}, true});
        const std::string portPrefix = "vc-host port ";
        const auto port = m_host->WaitForLine(portPrefix);
        // On this return m_desktop stays null, and Desktop() must not be called.
        if (!port || config.role.empty()) return;

        std::vector<std::string> argv{DESKTOP_PEER_EXE, "--host-port", port->substr(portPrefix.size()), "--log",
                                      "--config", (m_dir / "desktop.ini").string()};
        argv.insert(argv.end(), config.role.begin(), config.role.end());
        m_desktop = std::make_unique<TestSupport::ChildProcess>(argv, TestSupport::ChildProcessOptions{{}, true});
    }

    ToolScenario::~ToolScenario()
    {
        // The processes end before their folder goes; the error code keeps a failed removal from
        // throwing out of the destructor.
        m_desktop.reset();
        m_host.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::optional<std::string> ToolScenario::Line(TestSupport::ChildProcess& process, const std::string& part,
                                                  std::chrono::milliseconds limit)
    {
        return process.WaitForLine(TestSupport::Contains(part), part, limit);
    }

    bool ToolScenario::Command(const std::string& command)
    {
        return m_host->WriteLine(command) && m_host->WaitForLine("vc-host ok " + command).has_value();
    }

    void ToolScenario::Finish()
    {
        // Not fatal, so that a failed disconnection is still followed by the exit command.
        EXPECT_TRUE(Command("disconnect"));
        m_host->WriteLine("exit 0");
        EXPECT_EQ(m_host->WaitExit(), 0);
    }
}
