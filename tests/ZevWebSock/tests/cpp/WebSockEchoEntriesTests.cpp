// The "WebSocketServer" and "WebSocketClient" entries through vc-host's
// entry mode, on ports the system chooses: the client's eight messages (32
// characters to 8 MiB) come back from the echo server, which outlives its
// clients, survives a client's failed connection and ends on a key or when
// its port is taken; the client fails, and says so, against a port where
// nothing listens and against a peer that answers with something else
// (Node's ws package); bad arguments are refused before anything starts.

#include "EntryHarness.h"
#include "RawClient.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{
    using TestSupport::ChildProcess;
    using TestSupport::Contains;
    using VcHostTest::EntryTree;
    using VcHostTest::StartEntry;

    constexpr const char c_success[] = "test is completed, result 'success'";
    constexpr const char c_failed[] = "test is completed, result 'failed'";

    // The port after "Port: " in a line.
    int PortIn(const std::string& line)
    {
        const auto at = line.rfind("Port: ");
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + 6));
    }

    // A loopback port of the system's choice, held (and listened on, when
    // asked) while the object lives.
    struct HeldPort
    {
        explicit HeldPort(bool listen)
        {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof addr;
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            if (listen)
            {
                EXPECT_EQ(::listen(fd, 1), 0);
            }
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
            port = ntohs(addr.sin_port);
        }
        ~HeldPort() { ::close(fd); }

        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int port = 0;
    };

    // A loopback port on which nothing listens (bound, then released).
    int UnusedPort()
    {
        return HeldPort(false).port;
    }

    // The echo server entry on a port the system chooses, and that port.
    struct EchoServer
    {
        EchoServer() : host(StartEntry(tree, {}, {"WebSocketServer", "0"}))
        {
            const auto line = host->WaitForLine(Contains("Start listerning: "), "listening");
            port = line ? PortIn(*line) : 0;
        }

        EntryTree tree;
        std::unique_ptr<ChildProcess> host;
        int port = 0;
    };

    // The client entry against a port; its result line. The client has no
    // time limit of its own; in a sanitizer build its 8 MiB messages
    // take several times longer, and the wait grows as the loopback's limits.
    std::optional<std::string> RunClient(int port)
    {
        EntryTree tree;
        const auto client = StartEntry(tree, {}, {"WebSocketClient", std::to_string(port)});
        auto result = client->WaitForLine(Contains("test is completed, result"), "the result",
                                          TestSupport::kWaitLimit * ZevWebSock::tests::c_sanitizerSlowdown);
        EXPECT_EQ(client->WaitExit(), 0);
        return result;
    }
}

TEST(WebSockEchoEntries, EveryMessageComesBackAndTheServerOutlivesItsClients)
{
    EchoServer server;
    ASSERT_GT(server.port, 0);
    EXPECT_EQ(server.host->CountLines(Contains("Echo server is started, press any key to exit...")), 1u);
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        const auto result = RunClient(server.port);
        ASSERT_TRUE(result);
        EXPECT_NE(result->find(c_success), std::string::npos) << *result;
        // The first message (32 characters), the 8 MiB one; the gone client leaves.
        EXPECT_TRUE(server.host->WaitForLine(Contains("Text msg received: 1rCGfJANQ5T4"), "the first message"));
        EXPECT_TRUE(server.host->WaitForLine(Contains("Binary msg received: [8388608] {"), "the 8 MiB message"));
        EXPECT_TRUE(server.host->WaitForLine(Contains("Socket is closed"), "the client's close"));
    }
    // A text is logged with its first 64 characters only.
    for (const std::string& line : server.host->Lines())
    {
        const auto at = line.find("Text msg received: ");
        if (at != std::string::npos)
        {
            EXPECT_LE(line.size() - at - 19, 64u) << line;
        }
    }
    server.host->WriteLine("k");
    EXPECT_TRUE(server.host->WaitForLine(Contains("done"), "done"));
    EXPECT_EQ(server.host->WaitExit(), 0);
}

TEST(WebSockEchoEntries, TheClientFailsWhereNobodyEchoes)
{
    const auto result = RunClient(UnusedPort());
    ASSERT_TRUE(result);
    EXPECT_NE(result->find(c_failed), std::string::npos) << *result;
}

TEST(WebSockEchoEntries, TheClientWorksWithAnotherPeerAndFailsOnAWrongEcho)
{
    for (const bool echo : {true, false})
    {
        SCOPED_TRACE(echo ? "echo" : "a wrong answer");
        std::vector<std::string> argv{"/usr/bin/env", "node", std::string(ZEV_WS_PEER_DIR) + "/peer.js", "server"};
        if (echo) argv.push_back("--echo");
        ChildProcess peer(argv);
        const auto listening = peer.WaitForLine(Contains("\"listening\""), "listening");
        ASSERT_TRUE(listening);
        const int port = std::stoi(listening->substr(listening->find("\"port\":") + 7));

        EntryTree tree;
        const auto client = StartEntry(tree, {}, {"WebSocketClient", std::to_string(port)});
        ASSERT_TRUE(peer.WaitForLine(Contains("\"connection\""), "the client"));
        if (!echo) peer.WriteLine(R"({"cmd":"send","binary":false,"text":"not an echo"})");
        EXPECT_TRUE(client->WaitForLine(Contains(echo ? c_success : c_failed), "the result"));
        EXPECT_EQ(client->WaitExit(), 0);
        peer.WriteLine(R"({"cmd":"exit"})");
        peer.WaitExit();
    }
}

TEST(WebSockEchoEntries, BadArgumentsAreRefusedBeforeAnythingStarts)
{
    struct Case
    {
        std::vector<std::string> entry;
        std::string reason;
        std::string startLine;
    };
    const std::vector<Case> cases = {
        {{"WebSocketServer", "abc"}, "Bad port 'abc'", "Echo server is started"},
        {{"WebSocketServer", "65536"}, "Bad port '65536'", "Echo server is started"},
        {{"WebSocketServer", "-1"}, "Bad port '-1'", "Echo server is started"},
        {{"WebSocketClient", "80x"}, "Bad port '80x'", "started..."},
        {{"WebSocketClient", "0"}, "Bad port '0'", "started..."},
        {{"WebSocketClient", "8080", "ws://127.0.0.1"}, "Bad host 'ws://127.0.0.1'", "started..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        EntryTree tree;
        const auto host = StartEntry(tree, {}, c.entry);
        EXPECT_TRUE(host->WaitForLine(Contains(c.reason), "the refusal"));
        EXPECT_TRUE(host->WaitForLine(Contains("Arguments: [port [host [secure]]]"), "the usage"));
        EXPECT_EQ(host->WaitExit(), 0);
        EXPECT_EQ(host->CountLines(Contains(c.startLine)), 0u);
    }
}

// A client whose connection fails (a reset, not a close) is logged as
// "Error: {}" at error level and leaves; the server goes on echoing.
TEST(WebSockEchoEntries, AFailedClientIsLoggedAndTheServerGoesOn)
{
    EchoServer server;
    ASSERT_GT(server.port, 0);
    {
        WsTest::RawClient failing(server.port);
        ASSERT_TRUE(failing.Handshake());
        ASSERT_TRUE(server.host->WaitForLine(Contains("Socket connected ("), "the first client"));
        failing.Reset();
    }
    // "[Error   ] Error: ...": the record's level, then its text.
    const auto errorLine = [](const std::string& line) {
        const auto at = line.find("] Error: AsioGenericError '");
        return at != std::string::npos && line.rfind("[Error ", at) != std::string::npos;
    };
    EXPECT_TRUE(server.host->WaitForLine(errorLine, "the client's error, at error level"));
    EXPECT_EQ(server.host->CountLines(Contains("Socket is closed")), 0u);

    WsTest::RawClient echoed(server.port);
    ASSERT_TRUE(echoed.Handshake());
    echoed.Write(WsTest::ClientFrame(1, 5, "again"));
    const WsTest::RawClient::Message back = echoed.ReadMessage();
    EXPECT_EQ(back.opcode, 1);
    EXPECT_EQ(back.payload, "again");

    server.host->WriteLine("k");
    EXPECT_TRUE(server.host->WaitForLine(Contains("done"), "done"));
    EXPECT_EQ(server.host->WaitExit(), 0);
}

// A port that is taken is a server error: logged, and the entry ends by
// itself with 0, without a key.
TEST(WebSockEchoEntries, ATakenPortIsAServerErrorThatEndsTheEntry)
{
    const HeldPort taken(true);
    EntryTree tree;
    const auto host = StartEntry(tree, {}, {"WebSocketServer", std::to_string(taken.port)});
    EXPECT_TRUE(host->WaitForLine(Contains("Server error: AddressInUseError '"), "the server error"));
    EXPECT_TRUE(host->WaitForLine(Contains("Finished WebSocketThread"), "the thread's end"));
    EXPECT_TRUE(host->WaitForLine(Contains("done"), "done"));
    EXPECT_EQ(host->WaitExit(), 0);
    EXPECT_EQ(host->CountLines(Contains("Start listerning")), 0u);
}
