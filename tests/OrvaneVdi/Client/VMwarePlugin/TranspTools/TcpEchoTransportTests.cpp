// The plug-in's client with the TCP echo test configured: no WebSocket
// server and no media application, a TCP echo server after the delay
// instead, with desktop-peer's bridge on the wire; values it cannot use are
// warned about, and the host ends cleanly.

#include "ToolScenario.h"

#include "OrvaneVdi/Extras/TcpClient.h"

#include <gtest/gtest.h>

namespace
{
    using TranspTools::ToolScenario;

    // Sends `text` to 127.0.0.1:port and reads as many bytes back.
    std::string EchoOf(int port, const std::string& text)
    {
        ExtrasTest::TcpClient client(port);
        return client.Send(text) ? client.Read(text.size()) : std::string();
    }
}

TEST(TcpEchoTransport, TheClientServesTcpEchoesInsteadOfItsWebSocketServer)
{
    struct Case
    {
        std::string config;
        std::string startLine;
        std::string warning;  // empty: none
    };
    const std::vector<Case> cases = {
        {"OrvWsTcpEchoDelayMs = 0\n", "TCP echo server at 0 port", ""},
        {"OrvWsTcpEchoDelayMs = 200\nOrvWsTcpEchoPort = 70000\n", "TCP echo server at 0 port",
         "TCP echo port 70000 is outside 0..65535, a port of the system's choice is used"},
        {"OrvWsTcpEchoDelayMs = -1\nOrvWsTcpEchoPort = 0\n", "TCP echo server at 0 port", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config);
        ToolScenario run({c.config, "", {}});
        ASSERT_TRUE(ToolScenario::Line(run.Host(), "going to exec 'Default' entry"));
        if (!c.warning.empty())
        {
            EXPECT_TRUE(ToolScenario::Line(run.Host(), c.warning));
        }
        const std::string prefix = "Listening on Host: 127.0.0.1 Service:  Port: ";
        const auto listening = ToolScenario::Line(run.Host(), prefix);
        ASSERT_TRUE(listening);
        EXPECT_TRUE(ToolScenario::Line(run.Host(), c.startLine));
        const int port = std::stoi(listening->substr(listening->find(prefix) + prefix.size()));
        EXPECT_EQ(EchoOf(port, "first"), "first");
        EXPECT_EQ(EchoOf(port, "second client"), "second client");
        run.Finish();
        EXPECT_EQ(run.Host().CountLines(TestSupport::Contains("Start listening on")), 0u)
            << "no WebSocket server, so no media application";
    }
}

// With the desktop side on the wire the bridge's channel leg comes up while
// its local leg stays down, and the echo server serves on.
TEST(TcpEchoTransport, TheBridgeRunsBesideItWithTheDesktopOnTheWire)
{
    ToolScenario run({"OrvWsTcpEchoDelayMs = 0\n", "", {"--debug-marker"}});
    const std::string prefix = "Listening on Host: 127.0.0.1 Service:  Port: ";
    const auto listening = ToolScenario::Line(run.Host(), prefix);
    ASSERT_TRUE(listening);
    ASSERT_TRUE(ToolScenario::Line(run.Desktop(), "desktop-peer ws-port "));
    // The channel opens when the desktop side connects, before or after the
    // echo server listens: any line so far counts.
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return run.Host().CountLines(TestSupport::Contains("ConnectionEventProc VirtualChannelOpen 'TxKoVCh' OK")) > 0; }));
    const int port = std::stoi(listening->substr(listening->find(prefix) + prefix.size()));
    EXPECT_EQ(EchoOf(port, "while the channel is open"), "while the channel is open");
    run.Finish();
}
