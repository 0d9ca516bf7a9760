// The standalone client end to end, over both byte transports: the tests'
// standalone host runs it against desktop-peer, which serves the desktop side
// over TCP or shared memory. A media-app on each side: the local one is the
// client's own local media application (launched by the client, as
// configured), the desktop one answers every "recv" with a "send" of the same
// data. One scenario per transport: a message crosses and comes back as
// "recv"; desktop-peer is killed, the client ends, desktop-peer comes back and
// the next client carries a message again; a stop request then ends the host
// cleanly once the desktop side goes.

#include "Support/ChildProcess.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;
    using TestSupport::ChildProcess;
    using TestSupport::Contains;

    // A folder per test, removed at the end: bin/ is the host's folder (its
    // config.ini; the media log folder "../JsLog" lands beside it).
    class Folder
    {
    public:
        Folder()
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/standalone-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            path = pattern;
            fs::create_directories(path / "bin");
        }
        ~Folder()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
        void Write(const std::string& name, const std::string& text) const
        {
            const fs::path tmp = path / (name + ".tmp");
            std::ofstream(tmp) << text;
            fs::rename(tmp, path / name);
        }
        fs::path path;
    };

    std::vector<std::string> FileLines(const fs::path& file)
    {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Waits until `file` holds n lines with `part`.
    testing::AssertionResult WaitFileLines(const fs::path& file, const std::string& part, int n)
    {
        return TestSupport::WaitUntil([&] {
            int seen = 0;
            for (const std::string& line : FileLines(file)) seen += line.find(part) != std::string::npos ? 1 : 0;
            return seen >= n;
        });
    }

    // The next output line of `child` that holds `part` (a failure naming
    // it, with the last lines, when none comes).
    bool Saw(ChildProcess& child, const std::string& part)
    {
        return child.WaitForLine(Contains(part), part).has_value();
    }

    // The text after `prefix` on the next output line that starts with it.
    std::string Value(ChildProcess& child, const std::string& prefix)
    {
        const std::optional<std::string> line = child.WaitForLine(prefix);
        return line ? line->substr(prefix.size()) : std::string();
    }

    std::string Tail(const ChildProcess& child, std::size_t count = 40)
    {
        const std::vector<std::string> all = child.Lines();
        std::ostringstream out;
        for (std::size_t i = all.size() > count ? all.size() - count : 0; i < all.size(); ++i) out << all[i] << "\n";
        return out.str();
    }

    struct Transport
    {
        const char* name;
        bool tcp;
    };

    // desktop-peer and the media-app that echoes on its WebSocket.
    class DesktopSide
    {
    public:
        DesktopSide(const Folder& folder, const Transport& t, const std::string& shMemName, int generation)
            : m_peer({ZEV_DESKTOP_PEER, t.tcp ? "--tcp-listen" : "--shmem", t.tcp ? "0" : shMemName})
        {
            if (t.tcp)
            {
                folder.Write("peer", "tcp 127.0.0.1:" + Value(m_peer, "desktop-peer tcp-port ") + "\n");
            }
            const std::string wsPort = Value(m_peer, "desktop-peer ws-port ");
            if (!t.tcp) folder.Write("peer", "shmem " + shMemName + "\n");
            echoLog = folder.path / ("desktop-" + std::to_string(generation) + ".log");
            folder.Write("desktop.script", "echo 1000\n");
            m_echo = std::make_unique<ChildProcess>(
                std::vector<std::string>{ZEV_MEDIA_APP, "--ws-port=" + wsPort},
                TestSupport::ChildProcessOptions{{{"MEDIA_APP_SCRIPT", (folder.path / "desktop.script").string()},
                                                  {"MEDIA_APP_LOG", echoLog.string()}}});
        }

        // The echo is connected to desktop-peer.
        testing::AssertionResult Ready() const { return WaitFileLines(echoLog, "connected", 1); }

        void Kill() { m_peer.Signal(SIGKILL); }
        std::optional<int> Stop()
        {
            m_peer.Signal(SIGTERM);
            return m_peer.WaitExit();
        }

        fs::path echoLog;

    private:
        ChildProcess m_peer;
        std::unique_ptr<ChildProcess> m_echo;
    };

    class StandaloneClient : public testing::TestWithParam<Transport>
    {
    protected:
        // The host with its config.ini: the log on its output, the local
        // media application is media-app with a script that waits for the
        // channel, sends `payload` and waits for the answer.
        std::unique_ptr<ChildProcess> StartHost(const std::string& payload)
        {
            const std::string mediaApp = ZEV_MEDIA_APP;
            m_folder.Write("bin/config.ini", "LogToCout = true\nOrvVdiJsExe = " + mediaApp + "\n");
            m_folder.Write("local.script", "expect transport_state\nsend " + payload + "\nexpect recv\n");
            return std::make_unique<ChildProcess>(
                std::vector<std::string>{ZEV_STANDALONE_HOST, "--dir", (m_folder.path / "bin").string(), "--peer",
                                         (m_folder.path / "peer").string()},
                TestSupport::ChildProcessOptions{{{"MEDIA_APP_SCRIPT", (m_folder.path / "local.script").string()},
                                                  {"MEDIA_APP_LOG", localLog.string()}}});
        }

        // The n-th answer of the local application is a "recv" of `payload`.
        void ExpectAnswer(int n, const std::string& payload, const ChildProcess& host)
        {
            ASSERT_TRUE(WaitFileLines(localLog, "expect ok recv", n)) << Tail(host);
            int recvs = 0;
            for (const std::string& line : FileLines(localLog))
            {
                if (line.find("\"type\":\"recv\"") != std::string::npos &&
                    line.find("\"data\":\"" + payload + "\"") != std::string::npos)
                {
                    ++recvs;
                }
            }
            EXPECT_EQ(recvs, n) << "answers carrying the message";
        }

        Folder m_folder;
        const fs::path localLog = m_folder.path / "local.log";
        const std::string m_shMemName = "zev-standalone-" + std::to_string(getpid()) + "-" + GetParam().name;
    };

    // The local application sends as soon as it hears of the channel; the
    // client holds the message until desktop-peer reports its own media-app
    // connected, so nothing is lost however slowly that side comes up.
    TEST_P(StandaloneClient, CarriesMessagesAndRecoversWhenTheDesktopSideReturns)
    {
        auto desktop = std::make_unique<DesktopSide>(m_folder, GetParam(), m_shMemName, 1);
        ASSERT_TRUE(desktop->Ready());
        const auto host = StartHost("hello-over-the-standalone-client");
        ASSERT_TRUE(Saw(*host, "standalone-host client 1 started"));
        ExpectAnswer(1, "hello-over-the-standalone-client", *host);

        // The desktop side goes: the client ends by the manager's report.
        desktop->Kill();
        ASSERT_TRUE(Saw(*host, "Exiting by error in manager"));
        ASSERT_TRUE(Saw(*host, "standalone-host client 1 ended"));

        // It comes back: a later client carries the message again.
        desktop = std::make_unique<DesktopSide>(m_folder, GetParam(), m_shMemName, 2);
        ASSERT_TRUE(desktop->Ready());
        ExpectAnswer(2, "hello-over-the-standalone-client", *host);
        EXPECT_TRUE(WaitFileLines(desktop->echoLog, "hello-over-the-standalone-client", 1));

        // A stop request lets the running client end by itself.
        host->Signal(SIGTERM);
        EXPECT_EQ(desktop->Stop(), 0);
        EXPECT_TRUE(Saw(*host, "standalone-host stopped"));
        EXPECT_EQ(host->WaitExit(), 0) << Tail(*host);
    }

    INSTANTIATE_TEST_SUITE_P(Transports, StandaloneClient,
                             testing::Values(Transport{"tcp", true}, Transport{"sharedmemory", false}),
                             [](const testing::TestParamInfo<Transport>& info) { return info.param.name; });

    // A standalone client with neither a server address nor a segment name
    // is a programming error of its host: the fatal assert names it.
    TEST(StandaloneClientRefusal, NeitherAddressNorNameIsFatal)
    {
        Folder folder;
        folder.Write("bin/config.ini", "");
        folder.Write("peer", "none\n");
        ChildProcess host({ZEV_STANDALONE_HOST, "--dir", (folder.path / "bin").string(), "--peer",
                           (folder.path / "peer").string()},
                          TestSupport::ChildProcessOptions{{}, true});
        // The host blocks SIGTERM to take it as its stop request, so the
        // assert's own abort is what ends it.
        EXPECT_EQ(host.WaitExit(), -SIGABRT) << Tail(host);
        EXPECT_TRUE(Saw(host, "!m_srvAddr.IsEmpty() || !m_shMemName.empty()"));
        for (const std::string& line : host.Lines())
        {
            EXPECT_EQ(line.find("standalone-host client 1 started"), std::string::npos);
        }
    }
}
