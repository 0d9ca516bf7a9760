// The plug-in's client with "RunWsPing" set: beside the bridge it runs the
// WebSocket ping test's server, which starts no peer of its own but names
// the command line of one. A peer started by hand (Node's ws echoing, or the
// ping test's own client entry) gets bursts and answers them; a peer that
// answers wrongly is dropped and the next one is served; the disconnection
// ends the client, the server and its peer's connection cleanly.

#include "ToolScenario.h"

#include "EntryHarness.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
    using TestSupport::ChildProcess;
    using TestSupport::Contains;
    using TranspTools::ToolScenario;

    // One message a burst, every one short enough for the peer to print it.
    const std::string c_config = "RunWsPing = true\n"
                                 "WsPingJson = {\"cntMin\": 1, \"cntMax\": 1, \"lenMin\": 10, \"lenMax\": 200}\n";

    // The port from the line that names a peer's command line.
    int PeerPort(ToolScenario& run)
    {
        const std::string part = "start a peer with: <program> /entry WsSockPingClient ";
        const auto line = ToolScenario::Line(run.Host(), part);
        return line ? std::stoi(line->substr(line->find(part) + part.size())) : -1;
    }

    // Node's ws as the peer: tools/ws-peer/peer.js, printing one JSON event
    // a line.
    std::unique_ptr<ChildProcess> NodePeer(int port, bool echo)
    {
        std::vector<std::string> argv{"/usr/bin/env", "node", std::string(ZEV_WS_PEER_DIR) + "/peer.js", "client",
                                      "ws://127.0.0.1:" + std::to_string(port)};
        if (echo) argv.push_back("--echo");
        return std::make_unique<ChildProcess>(argv);
    }

    const std::string c_message = "\"event\":\"message\"";
    const std::string c_close = "\"event\":\"close\"";
}

TEST(ClientWsPingServer, AnEchoingPeerGetsBurstAfterBurstUntilTheDisconnection)
{
    ToolScenario run({c_config, "", {}});
    ASSERT_TRUE(ToolScenario::Line(run.Host(), "WsPingTest activated"));
    ASSERT_TRUE(ToolScenario::Line(run.Host(), "WsPingCfg, cntMin: 1, cntMax: 1, lenMin: 10, lenMax: 200"));
    const int port = PeerPort(run);
    ASSERT_GT(port, 0);

    const auto peer = NodePeer(port, true);
    // A burst starts only once every echo of the one before has come back
    // unchanged: the third message shows two answers were taken.
    for (int i = 0; i < 3; ++i)
    {
        const auto message = peer->WaitForLine(Contains(c_message), "a message");
        ASSERT_TRUE(message);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(*message, m, std::regex("\"text\":\"([0-9A-Za-z]*)\""))) << *message;
        EXPECT_GE(m[1].length(), 10);
        EXPECT_LE(m[1].length(), 200);
    }
    run.Finish();
    EXPECT_TRUE(peer->WaitForLine(Contains(c_close), "the server's close"));
    EXPECT_EQ(run.Host().CountLines(Contains("Peer failed")), 0u);
}

TEST(ClientWsPingServer, APeerThatAnswersWronglyIsDroppedAndTheNextOneIsServed)
{
    struct Case
    {
        std::string answer;   // peer.js's command
        std::string failure;  // the server's line
    };
    const std::vector<Case> cases = {
        {R"({"cmd":"send","binary":false,"text":"not what was sent"})", "Peer failed: recvData == i.second"},
        {R"({"cmd":"send","binary":true,"size":16})", "Peer failed: data.IsTextMessage()"},
    };
    // One client throughout: each failure leaves it serving.
    ToolScenario run({c_config, "", {}});
    const int port = PeerPort(run);
    ASSERT_GT(port, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        const auto peer = NodePeer(port, false);
        ASSERT_TRUE(peer->WaitForLine(Contains(c_message), "a message"));
        ASSERT_TRUE(peer->WriteLine(c.answer));
        EXPECT_TRUE(ToolScenario::Line(run.Host(), c.failure));
        EXPECT_TRUE(ToolScenario::Line(run.Host(), "status: "));
        EXPECT_TRUE(peer->WaitForLine(Contains(c_close), "the dropped peer's close"));
    }
    const auto next = NodePeer(port, true);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(next->WaitForLine(Contains(c_message), "a message to the next peer"));
    }
    run.Finish();
}

// The command line the server names, run as it says (vc-host standing in
// for the program): the status shows answered bursts, and the peer entry
// ends with 0 once the disconnection has closed its connection.
TEST(ClientWsPingServer, ThePingTestsOwnClientAnswersAndEndsWithTheClient)
{
    ToolScenario run({c_config, "", {}});
    const int port = PeerPort(run);
    ASSERT_GT(port, 0);
    VcHostTest::EntryTree tree;
    const auto peer = VcHostTest::StartEntry(tree, {}, {"WsSockPingClient", std::to_string(port)});
    // Printed every 10 s.
    const auto status = ToolScenario::Line(run.Host(), "status: count ");
    ASSERT_TRUE(status);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*status, m, std::regex("count (\\d+), avg"))) << *status;
    EXPECT_GT(std::stoul(m[1]), 1u);
    run.Finish();
    EXPECT_EQ(peer->WaitExit(), 0);
    EXPECT_EQ(run.Host().CountLines(Contains("Peer failed")), 0u);
}
