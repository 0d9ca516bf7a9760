// The entries whose port is fixed (1234, and 12345 for the plug-in's echo
// server), through vc-host, serialised by their own lock: the echo server
// and client with their defaults, the Beast-direct server and client pair,
// the Beast server on a taken port, and the plug-in's configured echo
// server, which ends on a key on its host's console.

#include "EntryHarness.h"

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

    // Listens on 127.0.0.1:port while it lives.
    class PortTaker
    {
    public:
        // Does not throw on failure: `listening` tells whether the port was taken, and a test must
        // check it before relying on that.
        explicit PortTaker(int port)
        {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Past connections of the port may still linger.
            const int on = 1;
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            // Binding alone would not do: on Linux a second socket with SO_REUSEADDR may bind the
            // same port as long as none listens on it. A failed socket() leaves m_fd at -1, so
            // bind fails and the flag stays false.
            listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 1) == 0;
        }
        ~PortTaker() { ::close(m_fd); }

        bool listening = false;

    private:
        int m_fd = -1;
    };

    // Runs a client entry to its end in a tree of its own. Exit code 0 is expected even where the
    // awaited line reports an error, because the entries print their failures and return normally.
    void RunClient(const std::vector<std::string>& entry, const std::string& expected)
    {
        EntryTree tree;
        const auto client = StartEntry(tree, {}, entry);
        EXPECT_TRUE(client->WaitForLine(Contains(expected), expected));
        EXPECT_EQ(client->WaitExit(), 0);
    }
}

TEST(WsFixedPortEntries, EchoServerAndClientMeetOnTheirDefaultPort)
{
    EntryTree tree;
    const auto server = StartEntry(tree, {}, {"WebSocketServer"});
    // The client starts only after this line; earlier it could find nobody on the port.
    ASSERT_TRUE(server->WaitForLine(Contains("Start listerning: Host: 127.0.0.1 Service:  Port: 1234"), "listening"));
    RunClient({"WebSocketClient"}, "test is completed, result 'success'");
    // The server runs until it gets a key, so the key is sent after the client has finished.
    server->WriteLine("k");
    EXPECT_TRUE(server->WaitForLine(Contains("done"), "done"));
    EXPECT_EQ(server->WaitExit(), 0);
}

TEST(WsFixedPortEntries, BeastClientAndServerExchangeTextAndBinary)
{
    EntryTree tree;
    const auto server = StartEntry(tree, {}, {"WsBeastServer"});
    ASSERT_TRUE(server->WaitForLine(Contains("address '127.0.0.1' port '1234'"), "bound"));
    // Bound is not yet ready: the client waits until the server has also begun to accept.
    ASSERT_TRUE(server->WaitForLine(Contains("DoAccept"), "accepting"));

    EntryTree clientTree;
    const auto client = StartEntry(clientTree, {}, {"WsBeastClient", "hello"});
    EXPECT_TRUE(client->WaitForLine(Contains("OnRead, bytes '5' text -> hello"), "the text echo"));
    // The same eight bytes are looked for in the server's output below, so both directions of the
    // binary message are covered.
    EXPECT_TRUE(client->WaitForLine(Contains("OnRead, bytes '8' binary -> 54 65 78 74 20 62 69 6e"), "the binary echo"));
    EXPECT_TRUE(client->WaitForLine(Contains("ExecBeastClient exit"), "the end"));
    EXPECT_EQ(client->WaitExit(), 0);

    EXPECT_TRUE(server->WaitForLine(Contains("OnRead text 'hello'"), "the text"));
    EXPECT_TRUE(server->WaitForLine(Contains("OnRead binary { 54 65 78 74 20 62 69 6e }"), "the binary"));
    // The first connection's end stops the server; a peer's close is no failure.
    EXPECT_TRUE(server->WaitForLine(Contains("Post ioc.run()"), "the stop"));
    EXPECT_EQ(server->WaitExit(), 0);
    // Failures are printed with the operation's name in quotes, so no 'read' line means that the
    // client's close was not reported as an error. Counting after the exit makes the number final.
    EXPECT_EQ(server->CountLines(Contains("'read'")), 0u);
}

TEST(WsFixedPortEntries, BeastEntriesReportAMissingPeerOrATakenPortAndReturn)
{
    // This must come before PortTaker: a listening socket would let the connection through, and
    // the connect error would not appear.
    RunClient({"WsBeastClient", "hello"}, "| connect |");
    RunClient({"WsBeastClient"}, "Usage: <exe path> <text>");

    PortTaker taker(1234);
    ASSERT_TRUE(taker.listening);
    EntryTree tree;
    const auto server = StartEntry(tree, {}, {"WsBeastServer"});
    EXPECT_TRUE(server->WaitForLine(Contains("'bind' '"), "the bind failure"));
    EXPECT_EQ(server->WaitExit(), 0);
    // After the failed bind the server must return without trying to accept.
    EXPECT_EQ(server->CountLines(Contains("'accept'")), 0u);
}

// The echo server runs inside the host process here, so the key goes to the host's console. It
// ends the entry alone; the host lives on until it is told to exit.
TEST(WsFixedPortEntries, ThePluginsEchoServerEndsOnAKeyOnItsHostsConsole)
{
    EntryTree tree("OrvVmwareEntry = WebSocketServer\n");
    const auto host = VcHostTest::StartChannelHost(tree, {});
    ASSERT_TRUE(host->WaitForLine(Contains("Start listerning: Host: 127.0.0.1 Service:  Port: 12345"), "listening"));
    // The port is given because the client's own default is 1234, while the plug-in's server
    // listens on 12345.
    RunClient({"WebSocketClient", "12345"}, "test is completed, result 'success'");
    host->WriteLine("k");
    EXPECT_TRUE(host->WaitForLine(Contains("Entry exited with code: 0"), "the entry's end"));
    EXPECT_TRUE(host->WaitForLine(Contains("vc-host entry VirtualChannelEntry returned 1"), "the host goes on"));
    host->WriteLine("exit 0");
    EXPECT_EQ(host->WaitExit(), 0);
}
