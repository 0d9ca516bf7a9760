#include "RdpStack.h"

#include "StaleDisplays.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace RdpStack
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr std::chrono::seconds c_startLimit{30};
        // Starts of the server before it counts as failed.
        constexpr int c_serverAttempts = 3;

        std::string ReadAll(const fs::path& file)
        {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }

        std::string RandomPassword()
        {
            std::random_device rd;
            return "zev-" + std::to_string(rd()) + "-" + std::to_string(rd());
        }
    }

    bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // What is polled here (a file, a port, another process) announces
            // nothing; a short nap between looks keeps the wait cheap.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool FileHolds(const fs::path& file, const std::string& text)
    {
        return ReadAll(file).find(text) != std::string::npos;
    }

    Stack::Stack(const fs::path& run) : m_run(run), m_password(RandomPassword())
    {
        if (::geteuid() != 0) throw std::runtime_error("the remote-desktop stack needs root");
        m_ports = FreeServerPorts();
        EnsureTestUser(m_password);
        EnsureSocketFolder();
        WriteServerFiles(m_run, m_ports);
    }

    Stack::~Stack()
    {
        if (m_client) m_client->Stop();
        if (m_sesman && m_sessionPid)
        {
            EndSession();
            WaitSessionEnded(c_startLimit);
        }
        if (m_xrdp) m_xrdp->Stop();
        if (m_sesman) m_sesman->Stop();
        if (m_xvfb) m_xvfb->Stop();
    }

    std::unique_ptr<Daemon> Stack::StartInNamespace(const std::vector<std::string>& argv, const std::string& output)
    {
        // unshare and the shell exec into the daemon: its id is the one
        // started here.
        std::vector<std::string> args = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                         "mount --bind \"$0\" /etc/xrdp && exec \"$@\"", (m_run / "etc").string()};
        args.insert(args.end(), argv.begin(), argv.end());
        return std::make_unique<Daemon>(args, std::map<std::string, std::string>{}, m_run / output);
    }

    void Stack::StartServer()
    {
        // Killed runs may have left session displays behind; the session
        // manager would never hand those out again.
        if (const passwd* user = ::getpwnam(c_testUser)) RemoveStaleSessionDisplays(user->pw_uid);
        // A port is chosen free and bound by the daemon a moment later; in
        // between another process may take it. Then the daemon cannot listen
        // (or a foreign program answers there), so each daemon must be seen
        // listening on its port itself; otherwise both start again on fresh
        // ports.
        for (int attempt = 1;; ++attempt)
        {
            m_sesman = StartInNamespace({"xrdp-sesman", "--nodaemon", "--config", "/etc/xrdp/sesman.ini"},
                                        "sesman.out");
            m_xrdp = StartInNamespace({"xrdp", "--nodaemon", "--config", "/etc/xrdp/xrdp.ini"}, "xrdp.out");
            const auto listening = [this] {
                return ListensOn(m_sesman->Pid(), m_ports.sesman) && ListensOn(m_xrdp->Pid(), m_ports.xrdp);
            };
            const auto ended = [this] {
                return m_sesman->WaitExit(std::chrono::milliseconds(0)) || m_xrdp->WaitExit(std::chrono::milliseconds(0));
            };
            PollUntil([&] { return listening() || ended(); }, c_startLimit);
            if (listening()) return;
            m_xrdp->Stop();
            m_sesman->Stop();
            if (attempt == c_serverAttempts)
            {
                throw std::runtime_error("xrdp or xrdp-sesman did not start listening; see " + m_run.string());
            }
            m_ports = FreeServerPorts();
            WriteServerFiles(m_run, m_ports);
        }
    }

    void Stack::StartClient(const fs::path& plugin, const std::map<std::string, std::string>& env)
    {
        m_xvfb = std::make_unique<Daemon>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
            std::map<std::string, std::string>{}, m_run / "xvfb.out");
        // The display number is a line of digits of its own; warnings may
        // come before it on the same file.
        std::string display;
        if (!PollUntil(
                [&] {
                    std::istringstream lines(ReadAll(m_run / "xvfb.out"));
                    for (std::string line; std::getline(lines, line) && !lines.eof();)
                    {
                        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                        {
                            display = ":" + line;
                            return true;
                        }
                    }
                    return false;
                },
                c_startLimit))
        {
            throw std::runtime_error("Xvfb did not give its display");
        }
        LinkAddin(plugin);
        std::map<std::string, std::string> clientEnv = env;
        clientEnv["DISPLAY"] = display;
        m_client = std::make_unique<Daemon>(
            std::vector<std::string>{"xfreerdp", "/v:127.0.0.1:" + std::to_string(m_ports.xrdp),
                                     std::string("/u:") + c_testUser, "/p:" + m_password, "/cert:ignore",
                                     std::string("/vc:") + c_channelName, "/size:800x600", "/log-level:INFO"},
            clientEnv, m_run / "client.out");
    }

    std::string Stack::WaitSession(std::chrono::milliseconds limit)
    {
        std::string display;
        PollUntil(
            [&] {
                std::istringstream in(ReadAll(SessionFile(m_run)));
                pid_t pid = 0;
                if (!(in >> pid >> display)) return false;
                m_sessionPid = pid;
                return true;
            },
            limit);
        return m_sessionPid ? display : std::string();
    }

    void Stack::EndSession()
    {
        // Signalled once: after its end the id may belong to another process.
        if (m_sessionPid && !m_sessionEnded) ::kill(*m_sessionPid, SIGTERM);
        m_sessionEnded = true;
    }

    bool Stack::WaitSessionEnded(std::chrono::milliseconds limit) const
    {
        return PollUntil([this] { return FileHolds(m_run / "sesman.log", "++ terminated session"); }, limit);
    }

    void Stack::StopServer()
    {
        if (m_xrdp) m_xrdp->Stop();
    }
}
