/*
 * Starts and drives the processes of an end-to-end load test: a host with the plug-in loaded,
 * optionally a desktop peer, and an application at each end. Road's constructor brings them up in
 * an order set by who needs whose port, reading the ports from their output, and its destructor
 * takes them down. Tests then steer the host with commands answered by "vc-host" lines and the
 * applications with steps. Burst returns the ids that the Crossed functions later look for in the
 * applications' lines.
 */
#include "LoadRoad.h"

#include "Support/WaitUntil.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

namespace LoadTest
{
    namespace fs = std::filesystem;

    namespace
    {
        // The plug-in's line for each session it closes, which names the cause.
        TestSupport::LineMatch SessionClose() { return TestSupport::Contains("Close session:"); }

        // The port after the last ':' of a line.
        int PortAfterColon(const std::string& line) { return std::stoi(line.substr(line.rfind(':') + 1)); }

        void WriteLines(const fs::path& file, const TestSupport::ChildProcess* process)
        {
            // A road whose start broke off early lacks some of its processes; those get no log.
            if (!process) return;
            std::ofstream out(file);
            for (const std::string& line : process->Lines())
                out << line << "\n";
        }
    }

    App::App(const std::string& name, int port) : m_name(name)
    {
        m_process = std::make_unique<TestSupport::ChildProcess>(
            std::vector<std::string>{MEDIA_APP_EXE, "--ws-port=" + std::to_string(port)},
            TestSupport::ChildProcessOptions{{{"MEDIA_APP_SCRIPT", "-"}, {"MEDIA_APP_WAIT_MS", "60000"}}, true});
        m_process->WaitForLine("connected");
    }

    bool App::Step(const std::string& step) { return m_process->WriteLine(step); }

    bool App::WaitUp()
    {
        // Up to 60 seconds are allowed. False means either that the step could not be written or
        // that the application did not report the link up in time.
        return Step("wait_up") && m_process->WaitForLine("expect ok up", std::chrono::seconds(60)).has_value();
    }

    std::int64_t App::Burst(std::size_t count, std::size_t size)
    {
        // The ids are not sent along: the step carries only count and size, so `m_nextId` has to
        // keep pace with the application's own numbering. If it stands at 5, a burst of 3 returns
        // 5 and the next one starts at 8. A burst sent through Step directly would put the two out
        // of step.
        const std::int64_t first = m_nextId;
        m_nextId += std::int64_t(count);
        Step("burst " + std::to_string(count) + " " + std::to_string(size));
        return first;
    }

    bool App::WaitBurstSent(std::size_t count, std::size_t size, std::chrono::milliseconds limit)
    {
        return m_process->WaitForLine("sent burst " + std::to_string(count) + " " + std::to_string(size), limit)
            .has_value();
    }

    // The earlier failure state is remembered so that the destructor keeps logs only for a failure
    // that came during this road's life.
    Road::Road(const RoadOptions& options) : m_failedBefore(testing::Test::HasFailure())
    {
        std::random_device rd;
        // The process id and a random number give each road its own folder, so tests running side
        // by side do not share a configuration or logs.
        m_dir = fs::temp_directory_path() / ("load-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(m_dir);
        std::string tcpServer;
        if (options.desktop && options.tcp)
        {
            // Its port may come before or after its WebSocket server's.
            const std::string tcpPrefix = "desktop-peer tcp-port ";
            // Over TCP the desktop must start before the host, because its port goes into the
            // config.ini written below. Otherwise the order is reversed: the desktop is given the
            // host's port.
            if (!StartDesktop({DESKTOP_PEER_EXE, "--tcp-listen", "0"}, options)) return;
            const bool served = TestSupport::WaitUntil([&] {
                for (const std::string& line : m_desktop->Lines())
                {
                    if (line.rfind(tcpPrefix, 0) == 0) tcpServer = line.substr(tcpPrefix.size());
                }
                return !tcpServer.empty();
            });
            if (!served) return;
            // From here on this holds a whole configuration line instead of a bare port. Without
            // TCP it stays empty and adds nothing to the file.
            tcpServer = "OrvVdiCliTcpServer = 127.0.0.1:" + tcpServer + "\n";
        }
        const fs::path plugin = m_dir / "libZevVMwarePlugin.so";
        fs::copy_file(ZEV_PLUGIN, plugin);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the host starts. The plug-in's log must go to the console, since the port and the
        // session closes are read from the host's output.
        std::ofstream(m_dir / "config.ini") << "LogToCout = true\n"
                                               "OrvVdiJsExe = /bin/true\n"
                                               "OrvVdiJsIgnoreErrors = true\n"
                                            << tcpServer << options.config;

        // The plug-in's data folder lies under the home folder.
        TestSupport::ChildProcessOptions hostOptions{
            {{"HOME", m_dir.string()}, {"XDG_DATA_HOME", (m_dir / "data").string()}}, true};
        // This is how settings such as those from HostReusesFreedMemory reach the host, so they
        // must be in the options before the road is built.
        hostOptions.environment.insert(hostOptions.environment.end(), options.hostEnvironment.begin(),
                                       options.hostEnvironment.end());
        m_host = std::make_unique<TestSupport::ChildProcess>(
            std::vector<std::string>{VC_HOST_EXE, "--plugin", plugin.string()}, std::move(hostOptions));
        const std::string portPrefix = "vc-host port ";
        const auto hostPort = m_host->WaitForLine(portPrefix);
        const auto listening = m_host->WaitForLine(TestSupport::Contains("Start listening on "), "the local server");
        if (!hostPort || !listening) return;

        if (options.desktop && !options.tcp &&
            !StartDesktop({DESKTOP_PEER_EXE, "--host-port", hostPort->substr(portPrefix.size())}, options))
        {
            return;
        }
        m_local = std::make_unique<App>("local", PortAfterColon(*listening));
        // Without a desktop, or when the caller does not want to wait, the road counts as up at
        // once. Otherwise both applications must report it; `m_remote` exists by then, as a failed
        // StartDesktop has already returned.
        m_up = !options.desktop || !options.waitUp || (m_local->WaitUp() && m_remote->WaitUp());
    }

    bool Road::StartDesktop(std::vector<std::string> args, const RoadOptions& options)
    {
        args.insert(args.end(), options.desktopArgs.begin(), options.desktopArgs.end());
        if (!options.desktopConfig.empty())
        {
            std::ofstream(m_dir / "desktop.ini") << options.desktopConfig;
            args.insert(args.end(), {"--config", (m_dir / "desktop.ini").string()});
        }
        m_desktop = std::make_unique<TestSupport::ChildProcess>(args, TestSupport::ChildProcessOptions{{}, true});
        const std::string wsPrefix = "desktop-peer ws-port ";
        const auto wsPort = m_desktop->WaitForLine(wsPrefix);
        // The desktop process stays in `m_desktop` for the destructor even though no remote
        // application was started.
        if (!wsPort) return false;
        m_remote = std::make_unique<App>("remote", std::stoi(wsPort->substr(wsPrefix.size())));
        return true;
    }

    Road::~Road()
    {
        // What the processes wrote up to now: they are killed next.
        const bool keep = testing::Test::HasFailure() && !m_failedBefore;
        // The logs are written while the process objects still exist, as their lines are read from
        // them.
        if (keep)
        {
            WriteLines(m_dir / "host.log", m_host.get());
            WriteLines(m_dir / "desktop.log", m_desktop.get());
            WriteLines(m_dir / "local.log", m_local ? &m_local->Process() : nullptr);
            WriteLines(m_dir / "remote.log", m_remote ? &m_remote->Process() : nullptr);
        }
        // The applications end before the desktop and the host they talk to, and the host goes
        // before the folder holding its loaded plug-in is removed.
        m_local.reset();
        m_remote.reset();
        m_desktop.reset();
        m_host.reset();
        // The overloads taking an error code do not throw, which matters in a destructor: a file
        // that cannot be removed must not end the test program.
        std::error_code ignored;
        if (keep)
        {
            // The plug-in's copy is the build's own.
            fs::remove(m_dir / "libZevVMwarePlugin.so", ignored);
            std::cerr << "LoadRoad: the processes' output is kept in " << m_dir.string() << "\n";
            return;
        }
        fs::remove_all(m_dir, ignored);
    }

    bool Road::Command(const std::string& command)
    {
        // Waiting for the host's acknowledgement, not just writing the command, lets a test rely
        // on the setting before its next step.
        return m_host->WriteLine(command) && m_host->WaitForLine(TestSupport::Contains("vc-host ok " + command), command);
    }

    long long Road::HostRssKb()
    {
        const std::string prefix = "vc-host rss ";
        if (!m_host->WriteLine("rss")) return 0;
        // The plug-in's own console lines may run into the host's.
        const auto line = m_host->WaitForLine(TestSupport::Contains(prefix), "the host's memory");
        // The figure is looked up wherever the prefix stands in the line, and parsing stops at the
        // first character after the digits. Zero stands for no answer.
        return line ? std::stoll(line->substr(line->find(prefix) + prefix.size())) : 0;
    }

    std::optional<std::size_t> Road::HostDropped() { return HostFigure("dropped"); }

    std::optional<std::size_t> Road::HostLost() { return HostFigure("lost"); }

    std::optional<std::size_t> Road::HostFigure(const std::string& command)
    {
        // The command's own word marks its answer: "lost" answered by "vc-host lost 3" gives 3. No
        // answer gives nullopt, so it cannot be mistaken for a count of zero.
        const std::string prefix = "vc-host " + command + " ";
        if (!m_host->WriteLine(command)) return std::nullopt;
        const auto line = m_host->WaitForLine(TestSupport::Contains(prefix), "the host's " + command);
        if (!line) return std::nullopt;
        return std::stoull(line->substr(line->find(prefix) + prefix.size()));
    }

    std::size_t Road::SessionsClosed() const
    {
        return m_host->CountLines(SessionClose());
    }

    std::string Road::HostLinesToClose(std::size_t closed, std::size_t count) const
    {
        const std::vector<std::string> lines = m_host->Lines();
        const TestSupport::LineMatch isClose = SessionClose();
        std::size_t end = lines.size();
        for (std::size_t i = 0, seen = 0; i < lines.size(); ++i)
        {
            if (!isClose(lines[i]) || seen++ < closed) continue;
            end = i + 1;
            break;
        }
        std::string text;
        for (std::size_t i = end - std::min(count, end); i < end; ++i)
            text += lines[i] + "\n";
        return text;
    }

    testing::AssertionResult Crossed(App& from, App& to, std::int64_t first, std::size_t count, std::size_t* errors,
                                     std::chrono::milliseconds idle)
    {
        Crossing crossing;
        testing::AssertionResult result = CrossedUpToLost(from, to, first, count, 0, crossing, idle);
        // The count is filled in whatever the verdict; a caller that does not need it passes null.
        if (errors) *errors = crossing.answered;
        return result;
    }

    testing::AssertionResult CrossedUpToLost(App& from, App& to, std::int64_t first, std::size_t count,
                                             std::size_t lost, Crossing& crossing, std::chrono::milliseconds idle)
    {
        return AwaitCrossing({from.Name(), from.Process()}, {to.Name(), to.Process()}, first, count, lost, crossing,
                             idle);
    }

    testing::AssertionResult CrossesWithin(App& from, App& to, std::chrono::milliseconds limit)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t id = from.Burst(1, 100);
        const std::string line = "got " + std::to_string(id);
        // The whole line must match, so a changed text (" bad" after the id) does not count, nor
        // does "got 12" when id 1 is awaited. The time includes handing the step to the sender.
        if (!to.Process().WaitForLine([&](const std::string& l) { return l == line; }, line, limit))
            return testing::AssertionFailure() << "a message from " << from.Name() << " did not cross within "
                                               << limit.count() << " ms";
        return testing::AssertionSuccess() << "crossed in "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count()
                                           << " ms";
    }

    void HostReusesFreedMemory([[maybe_unused]] RoadOptions& options)
    {
#if defined(__SANITIZE_ADDRESS__)
        const char* asanOptions = std::getenv("ASAN_OPTIONS");
        // AddressSanitizer holds freed memory back in a quarantine, which would swell the figure
        // from HostRssKb. The sizes of zero come last so that they override the same options in
        // the inherited value, while its other options stay in force.
        options.hostEnvironment.emplace_back("ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") +
                                                                 ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
    }
}
