// vc-host end to end with a plug-in of its own: the echo plug-in (the driver
// and a transport that sends every packet back) is copied into a temporary
// tree and loaded from there; a test peer on the TCP wire sends messages and
// must get each one back, whatever the chunking, while malformed chunk
// sequences never end the host. One vc-host process per scenario.

#include "ChannelWire.h"
#include "Support/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    namespace fs = std::filesystem;

    // A folder of its own per test, removed afterwards.
    class Tree
    {
    public:
        Tree()
        {
            std::random_device rd;
            m_dir = fs::temp_directory_path() / ("vc-host-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
            fs::create_directories(m_dir);
            fs::copy_file(ECHO_PLUGIN, m_dir / "libecho.so");
        }
        ~Tree() { fs::remove_all(m_dir); }
        fs::path Plugin() const { return m_dir / "libecho.so"; }
        fs::path operator/(const std::string& name) const { return m_dir / name; }

    private:
        fs::path m_dir;
    };

    // The desktop side of the wire, as the test plays it.
    class Peer
    {
    public:
        explicit Peer(int port)
        {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        }
        ~Peer() { Close(); }

        void Close()
        {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
        }

        bool Send(const Bytes& message)
        {
            const Bytes frame = ChannelWire::Frame(message);
            return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
        }

        // The next message; empty after 30 s or when the stream ends.
        std::optional<Bytes> Receive()
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (m_messages.empty())
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return std::nullopt;
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
                std::uint8_t buffer[8192];
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0) return std::nullopt;
                if (!m_reader.Feed(std::span(buffer, static_cast<std::size_t>(n)),
                                   [this](std::span<const std::uint8_t> m) { m_messages.emplace_back(m.begin(), m.end()); }))
                    return std::nullopt;
            }
            Bytes m = std::move(m_messages.front());
            m_messages.erase(m_messages.begin());
            return m;
        }

        bool connected = false;

    private:
        int m_fd = -1;
        ChannelWire::Reader m_reader;
        std::vector<Bytes> m_messages;
    };

    Bytes Message(std::size_t size, std::uint8_t seed)
    {
        Bytes m(size);
        for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(seed + i * 7);
        return m;
    }

    class VcHost
    {
    public:
        VcHost(const Tree& tree, std::vector<std::string> extra)
            : process([&] {
                  std::vector<std::string> argv{VC_HOST_EXE, "--plugin", tree.Plugin().string(), "--call-log",
                                                (tree / "calls.log").string()};
                  argv.insert(argv.end(), extra.begin(), extra.end());
                  return argv;
              }())
        {
            const auto line = process.WaitForLine("vc-host port ");
            port = line ? std::stoi(line->substr(13)) : 0;
        }

        // Sends a command and waits for its acknowledgement.
        bool Command(const std::string& command)
        {
            process.WriteLine(command);
            return process.WaitForLine("vc-host ok " + command).has_value();
        }

        TestSupport::ChildProcess process;
        int port = 0;
    };

    // vc-host with the echo, and the test's peer on its wire.
    struct EchoRoad
    {
        Tree tree;
        VcHost host{tree, {}};
        Peer peer{host.port};

        bool Up() { return peer.connected && host.process.WaitForLine("vc-host peer connected").has_value(); }
    };

    struct Form
    {
        const char* name;
        std::vector<std::string> args;
        std::string entryLine;
    };
    const Form g_forms[] = {
        {"plain", {}, "vc-host entry VirtualChannelEntry returned 1"},
        {"extended, 48 bytes", {"--form", "ex", "--cbsize", "48"}, "vc-host entry VirtualChannelEntryEx returned 1"},
        {"plain by its short name", {"--entry", "VChEntry"}, "vc-host entry VChEntry returned 1"},
    };

    TEST(VcHost, EchoesEveryMessageWhateverTheChunking)
    {
        for (const Form& form : g_forms)
        {
            for (const char* chunks : {"0", "1", "7", "1599"})
            {
                SCOPED_TRACE(std::string(form.name) + ", chunks " + chunks);
                Tree tree;
                VcHost host(tree, form.args);
                ASSERT_NE(host.port, 0);
                ASSERT_TRUE(host.process.WaitForLine(form.entryLine));
                ASSERT_TRUE(host.Command(std::string("chunks ") + chunks));
                Peer peer(host.port);
                ASSERT_TRUE(peer.connected);
                ASSERT_TRUE(host.process.WaitForLine("vc-host peer connected"));

                const std::vector<Bytes> messages = {Message(1, 1), Message(100, 2), Message(1600, 3), Message(3, 4)};
                for (const Bytes& m : messages) ASSERT_TRUE(peer.Send(m));
                for (const Bytes& m : messages) EXPECT_EQ(peer.Receive(), m);
            }
        }
    }

    TEST(VcHost, MalformedChunkSequencesNeverEndTheHost)
    {
        EchoRoad road;
        ASSERT_TRUE(road.Up());
        auto& [tree, host, peer] = road;
        for (const char* kind : {"total0", "longer-than-total", "cont-no-first", "first-twice", "overflow", "empty"})
        {
            SCOPED_TRACE(kind);
            ASSERT_TRUE(host.Command(std::string("inject ") + kind));
            // The channel still carries whole messages afterwards.
            const Bytes m = Message(40, 9);
            ASSERT_TRUE(peer.Send(m));
            EXPECT_EQ(peer.Receive(), m);
        }
    }

    // A message longer than one packet (a server whose side is a byte stream
    // joins packets) is no malformed sequence: it is carried whole, and the
    // echo sends it back in packets.
    TEST(VcHost, MessageLongerThanOnePacketIsCarried)
    {
        EchoRoad road;
        ASSERT_TRUE(road.Up());
        auto& [tree, host, peer] = road;
        ASSERT_TRUE(host.Command("inject over1600"));
        Bytes first(1600, 0);
        first[0] = 'j';
        EXPECT_EQ(peer.Receive(), first);
        EXPECT_EQ(peer.Receive(), Bytes(1, 0));
        const Bytes m = Message(40, 9);
        ASSERT_TRUE(peer.Send(m));
        EXPECT_EQ(peer.Receive(), m);
    }

    // The call log holds every host call; the peer going away disconnects
    // the channel, which ends the echo's thread; the entry's value is the
    // exit code.
    TEST(VcHost, CallLogDisconnectionAndExit)
    {
        Tree tree;
        VcHost host(tree, {});
        {
            Peer peer(host.port);
            ASSERT_TRUE(host.process.WaitForLine("vc-host peer connected"));
            ASSERT_TRUE(peer.Send(Message(10, 1)));
            ASSERT_TRUE(peer.Receive());
        }
        ASSERT_TRUE(host.process.WaitForLine("vc-host peer gone"));
        ASSERT_TRUE(host.Command("sync"));
        host.process.WriteLine("exit");
        EXPECT_EQ(host.process.WaitExit(), 1);

        std::ifstream log(tree / "calls.log");
        std::vector<std::string> calls;
        for (std::string line; std::getline(log, line);) calls.push_back(line);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0], "Init TxKoVCh options 0 count 1 version 1");
        EXPECT_EQ(calls[1], "Open TxKoVCh init 0x1001 -> 0 handle 7");
        EXPECT_EQ(calls[2].rfind("Write 10 handle 7 user 0x", 0), 0u) << calls[2];
    }
}

namespace
{
    // The host unloads the library while messages flow and ends without a
    // disconnection: the driver destroys the objects still kept at exit,
    // before the process-wide objects they use, and nothing crashes.
    TEST(VcHost, UnloadAndExitWhileMessagesFlow)
    {
        EchoRoad road;
        ASSERT_TRUE(road.Up());
        auto& [tree, host, peer] = road;
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(peer.Send(Message(200, static_cast<std::uint8_t>(i))));
        ASSERT_TRUE(host.Command("unload"));
        host.process.WriteLine("exit");
        EXPECT_EQ(host.process.WaitExit(), 1);
    }
}

namespace
{
    long Number(const std::optional<std::string>& line, const std::string& prefix)
    {
        return line ? std::stol(line->substr(prefix.size())) : -1;
    }

    // --stats: the resident memory before the library is loaded, then the
    // moment of the entry call on the steady clock that this process reads
    // too (so that a reader can time the start-up against its own clock);
    // the "rss" command reports the memory again.
    TEST(VcHost, StatsTimeTheEntryCallOnTheSharedClockAndReportMemory)
    {
        const auto now = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        Tree tree;
        const long long before = now();
        VcHost host(tree, {"--stats"});
        const long rss = Number(host.process.WaitForLine("vc-host rss "), "vc-host rss ");
        const long long call = Number(host.process.WaitForLine("vc-host entry-call "), "vc-host entry-call ");
        ASSERT_TRUE(host.process.WaitForLine("vc-host entry VirtualChannelEntry returned 1"));
        const long long after = now();
        EXPECT_GT(rss, 1000) << "kB, not pages or bytes";
        EXPECT_LT(rss, 1000000);
        EXPECT_GE(call, before);
        EXPECT_LE(call, after);

        host.process.WriteLine("rss");
        const long loaded = Number(host.process.WaitForLine("vc-host rss "), "vc-host rss ");
        EXPECT_GE(loaded, rss) << "the library is mapped now";
        EXPECT_TRUE(host.process.WaitForLine("vc-host ok rss"));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
    }
}

namespace
{
    // A host whose queue fills up refuses writes ("no buffer") for a while:
    // first while it holds two unanswered writes, then for a second. The
    // driver writes each refused packet again, in order, so every message
    // comes back once and in order, and the host counts its refusals.
    TEST(VcHost, HostThatRefusesWritesForAWhileLosesNothing)
    {
        EchoRoad road;
        ASSERT_TRUE(road.Up());
        auto& [tree, host, peer] = road;

        ASSERT_TRUE(host.Command("results hold"));
        ASSERT_TRUE(host.Command("queue-limit 2"));
        std::vector<Bytes> messages;
        for (int i = 0; i < 10; ++i) messages.push_back(Message(50 + i, static_cast<std::uint8_t>(i)));
        for (const Bytes& m : messages) ASSERT_TRUE(peer.Send(m));
        EXPECT_EQ(peer.Receive(), messages[0]);
        EXPECT_EQ(peer.Receive(), messages[1]);
        // The third write was made while two were unanswered: refused.
        ASSERT_TRUE(host.Command("wait-writes 3"));
        ASSERT_TRUE(host.Command("results complete"));
        ASSERT_TRUE(host.Command("release"));
        for (std::size_t i = 2; i < messages.size(); ++i) EXPECT_EQ(peer.Receive(), messages[i]) << i;

        ASSERT_TRUE(host.Command("queue-limit 0"));
        ASSERT_TRUE(host.Command("refuse-for 1000"));
        for (const Bytes& m : messages) ASSERT_TRUE(peer.Send(m));
        for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(peer.Receive(), messages[i]) << i;

        host.process.WriteLine("writes");
        const auto line = host.process.WaitForLine("vc-host writes ");
        ASSERT_TRUE(line);
        std::stringstream counts(line->substr(std::string("vc-host writes ").size()));
        std::size_t accepted = 0, refused = 0, outstanding = 0;
        std::string word1, word2;
        counts >> accepted >> word1 >> refused >> word2 >> outstanding;
        EXPECT_EQ(accepted, 2 * messages.size()) << *line;
        EXPECT_GE(refused, 2u) << *line;
        EXPECT_EQ(word1 + word2, "refusedoutstanding") << *line;

        // Commands out of range are refused with an error line.
        host.process.WriteLine("refuse-for 60001");
        EXPECT_TRUE(host.process.WaitForLine("vc-host error refuse-for takes 0..60000"));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
    }

    // A host that cancels a write has not delivered it: with results
    // "cancel" the echo's write is answered and reaches no peer, so once
    // writes complete again the next message is the first the peer gets
    // back. A results mode the host does not know is refused.
    TEST(VcHost, CancelledWriteReachesNoPeer)
    {
        EchoRoad road;
        ASSERT_TRUE(road.Up());
        auto& [tree, host, peer] = road;

        ASSERT_TRUE(host.Command("results cancel"));
        ASSERT_TRUE(peer.Send(Message(30, 1)));
        ASSERT_TRUE(host.Command("wait-writes 1"));
        ASSERT_TRUE(host.Command("results complete"));
        const Bytes next = Message(40, 2);
        ASSERT_TRUE(peer.Send(next));
        EXPECT_EQ(peer.Receive(), next);

        // Both writes were answered: none is held.
        ASSERT_TRUE(host.Command("sync"));
        host.process.WriteLine("writes");
        EXPECT_TRUE(host.process.WaitForLine("vc-host writes 2 refused 0 outstanding 0"));

        host.process.WriteLine("results never");
        EXPECT_TRUE(host.process.WaitForLine("vc-host error results is complete, cancel, hold or hold-unsent"));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
    }

    // A host that holds writes without passing them on: a held write
    // reaches the peer when it is released (after a write the host
    // completed meanwhile), never once it is cancelled (cancel-held).
    TEST(VcHost, WriteHeldUnsentReachesThePeerOnlyWhenReleased)
    {
        EchoRoad road;
        ASSERT_TRUE(road.Up());
        auto& [tree, host, peer] = road;
        const Bytes released = Message(30, 1), completed = Message(40, 2), cancelled = Message(50, 3),
                    next = Message(60, 4);

        ASSERT_TRUE(host.Command("results hold-unsent"));
        ASSERT_TRUE(peer.Send(released));
        ASSERT_TRUE(host.Command("wait-writes 1"));
        ASSERT_TRUE(host.Command("results complete"));
        ASSERT_TRUE(peer.Send(completed));
        EXPECT_EQ(peer.Receive(), completed) << "the held write was passed on";
        ASSERT_TRUE(host.Command("release"));
        EXPECT_EQ(peer.Receive(), released);

        ASSERT_TRUE(host.Command("results hold-unsent"));
        ASSERT_TRUE(peer.Send(cancelled));
        ASSERT_TRUE(host.Command("wait-writes 3"));
        ASSERT_TRUE(host.Command("cancel-held"));
        ASSERT_TRUE(host.Command("results complete"));
        ASSERT_TRUE(peer.Send(next));
        EXPECT_EQ(peer.Receive(), next) << "the cancelled write reached the peer";
        ASSERT_TRUE(host.Command("sync"));
        host.process.WriteLine("writes");
        EXPECT_TRUE(host.process.WaitForLine("vc-host writes 4 refused 0 outstanding 0"));

        host.process.WriteLine("disconnect-cancels sometimes");
        EXPECT_TRUE(host.process.WaitForLine("vc-host error disconnect-cancels is none, before or after"));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
    }

    // The channel drops while the host holds a write unsent: a host that
    // cancels nothing had it, so it reaches the peer; one that cancels what
    // it holds at a disconnection, before or after the disconnected event,
    // passes nothing on; a racing host loses it with the channel. Either
    // way the host's queue is empty afterwards. A write that reached no
    // peer and that the plug-in did not hear cancelled while its channel
    // was open (it was cancelled after the event, or never) is lost.
    TEST(VcHost, ADisconnectionPassesTheHeldWritesOnUnlessItCancelsOrRaces)
    {
        struct Case
        {
            const char* mode;
            const char* cancels;
            bool reachesThePeer;
            int lost;
        };
        for (const Case& c : {Case{"settled", "none", true, 0}, Case{"settled", "before", false, 0},
                              Case{"settled", "after", false, 1}, Case{"racing", "none", false, 1},
                              Case{"racing", "before", false, 0}, Case{"racing", "after", false, 1}})
        {
            SCOPED_TRACE(std::string(c.mode) + ", cancels " + c.cancels);
            EchoRoad road;
            ASSERT_TRUE(road.Up());
            auto& [tree, host, peer] = road;
            const Bytes held = Message(30, 1);
            ASSERT_TRUE(host.Command(std::string("disconnect-mode ") + c.mode));
            ASSERT_TRUE(host.Command(std::string("disconnect-cancels ") + c.cancels));
            ASSERT_TRUE(host.Command("results hold-unsent"));
            ASSERT_TRUE(peer.Send(held));
            ASSERT_TRUE(host.Command("wait-writes 1"));
            ASSERT_TRUE(host.Command("disconnect"));
            host.process.WriteLine("lost");
            EXPECT_EQ(Number(host.process.WaitForLine("vc-host lost "), "vc-host lost "), c.lost);
            host.process.WriteLine("writes");
            EXPECT_TRUE(host.process.WaitForLine("vc-host writes 1 refused 0 outstanding 0"));
            host.process.WriteLine("exit 0");
            EXPECT_EQ(host.process.WaitExit(), 0);
            // The stream ends with the process: what came before it is all.
            EXPECT_EQ(peer.Receive(), c.reachesThePeer ? std::optional<Bytes>(held) : std::nullopt);
        }
    }

    // A racing host drops the channel while the echo's writes wait on the
    // host thread, held up by a peer that does not read yet: the
    // disconnection is acknowledged without waiting for them, and every
    // write the host took either reaches the peer, in order and unchanged,
    // or is counted lost, never both. Those it never came to before the
    // channel went are lost, not passed on later.
    TEST(VcHost, ARacingDisconnectionPassesOnOrLosesEveryWriteTaken)
    {
        EchoRoad road;
        ASSERT_TRUE(road.Up());
        auto& [tree, host, peer] = road;
        host.process.WriteLine("disconnect-mode sometimes");
        EXPECT_TRUE(host.process.WaitForLine("vc-host error disconnect-mode is settled or racing"));
        ASSERT_TRUE(host.Command("disconnect-mode racing"));

        std::vector<Bytes> messages;
        for (int i = 0; i < 900; ++i)
        {
            Bytes m = Message(1600, static_cast<std::uint8_t>(i));
            m[0] = static_cast<std::uint8_t>(i >> 8);  // each one of its own
            messages.push_back(std::move(m));
        }
        for (const Bytes& m : messages) ASSERT_TRUE(peer.Send(m));
        // Half of the echo's writes made, the others on their way.
        ASSERT_TRUE(host.Command("wait-writes 450"));
        ASSERT_TRUE(host.Command("disconnect"));

        std::vector<Bytes> received;
        std::thread reader([&] {
            while (std::optional<Bytes> m = peer.Receive()) received.push_back(std::move(*m));
        });
        host.process.WriteLine("lost");
        const long lost = Number(host.process.WaitForLine("vc-host lost "), "vc-host lost ");
        host.process.WriteLine("writes");
        const long accepted = Number(host.process.WaitForLine("vc-host writes "), "vc-host writes ");
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
        reader.join();

        EXPECT_EQ(received.size() + static_cast<std::size_t>(lost), static_cast<std::size_t>(accepted))
            << received.size() << " received, " << lost << " lost";
        std::size_t next = 0;
        for (const Bytes& m : received)
        {
            while (next < messages.size() && messages[next] != m) ++next;
            ASSERT_LT(next++, messages.size()) << "an echo out of order or changed";
        }
        testing::Test::RecordProperty("accepted", int(accepted));
        testing::Test::RecordProperty("lost", int(lost));
    }
}
