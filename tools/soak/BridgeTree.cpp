/*
 * Starts vc-host on a private copy of the plug-in, learns the wire's port from its output, then
 * starts desktop-peer with that port and waits for both WebSocket ports. OnLine gets the output of
 * both programs and fills the port fields under the mutex, while the constructor sleeps in
 * WaitForNumber until they are set. WaitForNumber tells the two stages apart by whether m_desktop
 * exists, so the order of the starts matters.
 */
#include "BridgeTree.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

namespace SoakKit
{
    namespace fs = std::filesystem;

    namespace
    {
        // The number after the last ':' or ' ' of a line.
        int NumberAtEnd(std::string line)
        {
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
            // "vc-host port 4711" gives 4711; a line without a separator or digits gives 0, which
            // OnLine treats as not yet known.
            const std::size_t at = line.find_last_of(": ");
            return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 1);
        }

        // The media application's port argument, in the line that /bin/echo
        // prints for the plug-in's launch.
        constexpr std::string_view c_wsPortArgument = "--ws-port=";
    }

    TreeOptions BuiltTree(const std::string& vcHost, const std::string& plugin, const std::string& desktopPeer)
    {
        TreeOptions options;
        options.vcHost = vcHost;
        options.plugin = plugin;
        options.desktopPeer = desktopPeer;
        return options;
    }

    BridgeTree::BridgeTree(const TreeOptions& options)
    {
        std::random_device rd;
        m_dir = fs::temp_directory_path() / ("bridge-tree-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(m_dir);
        const fs::path plugin = m_dir / "libZevVMwarePlugin.so";
        fs::copy_file(options.plugin, plugin);
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the host starts.
        std::ofstream(m_dir / "config.ini") << "LogToCout = " << (options.consoleLog ? "true" : "false") << "\n"
                                            << "OrvVdiJsExe = /bin/echo\n"
                                               "OrvVdiJsIgnoreErrors = true\n"
                                            << options.config;
        const auto onLine = [this](const std::string& line) { OnLine(line); };
        m_host = std::make_unique<ChildProgram>(
            std::vector<std::string>{options.vcHost, "--plugin", plugin.string(), "--no-stdin"},
            std::vector<std::pair<std::string, std::string>>{{"HOME", m_dir.string()},
                                                             {"XDG_DATA_HOME", (m_dir / "data").string()}},
            onLine);
        // m_desktop is still null here, which makes this wait one for the wire's port, needed in
        // desktop-peer's arguments.
        const int wirePort = WaitForNumber("the host's wire port");
        std::vector<std::string> args{options.desktopPeer, "--host-port", std::to_string(wirePort)};
        args.insert(args.end(), options.desktopArgs.begin(), options.desktopArgs.end());
        m_desktop = std::make_unique<ChildProgram>(args, std::vector<std::pair<std::string, std::string>>{}, onLine);
        WaitForNumber("the ports of both WebSocket servers");
    }

    BridgeTree::~BridgeTree()
    {
        // Both programs go before the folder, which holds the host's home and plug-in.
        m_desktop.reset();
        m_host.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    int BridgeTree::WaitForNumber(const std::string& what)
    {
        std::unique_lock lock(m_mutex);
        const bool wire = m_desktop == nullptr;
        // The condition is also tested before sleeping, so a port that arrived earlier is not
        // missed.
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
                return wire ? m_wirePort > 0 : m_localPort > 0 && m_desktopPort > 0;
            }))
        {
            throw std::runtime_error("no " + what + " within 30 s");
        }
        return m_wirePort;
    }

    void BridgeTree::OnLine(const std::string& line)
    {
        // Needs no mutex: the counter is atomic and no wait depends on it.
        if (line.find("Close session:") != std::string::npos) ++m_sessionsClosed;
        int* port = nullptr;
        int number = 0;
        if (line.rfind("vc-host port ", 0) == 0)
        {
            port = &m_wirePort;
            number = NumberAtEnd(line);
        }
        else if (const std::size_t at = line.find(c_wsPortArgument); at != std::string::npos)
        {
            port = &m_localPort;
            // atoi stops at the first non-digit, so "--ws-port=5000 --x" gives 5000.
            number = std::atoi(line.c_str() + at + c_wsPortArgument.size());
        }
        else if (line.rfind("desktop-peer ws-port ", 0) == 0)
        {
            port = &m_desktopPort;
            number = NumberAtEnd(line);
        }
        if (port == nullptr) return;
        std::lock_guard lock(m_mutex);
        // The first number stays, so the ports no longer change once the constructor has returned
        // and the getters can read them without the lock.
        if (*port == 0) *port = number;
        m_changed.notify_all();
    }
}
