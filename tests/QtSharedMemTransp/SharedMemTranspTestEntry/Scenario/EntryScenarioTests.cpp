// The named entry "SharedMemTranspTest" as a process of its own (the tests'
// host program shmem-test-entry), two per scenario, on a segment name of
// each scenario's own: the command line, a client without a server, a pair
// that exchanges numbered packets and prints its statistics until one side
// is killed or a key is pressed, and a hostile peer (the test process)
// whose bytes end the test but never the process.

#include "QtSharedMemTransp/ShMemTestKit.h"
#include "QtSharedMemTransp/SharedMemTranspTestEntry/TestPacket.h"
#include "Support/ChildProcess.h"
#include "Support/ProcessStartup.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildProcess;

    // The initializer is what matters: it registers the startup step during static initialization,
    // ahead of the tests.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    // Starts the host program with `args` behind its own path, so {"true", name} becomes the path,
    // "true" and the name, and the entry sees two arguments.
    ChildProcess Entry(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{ZEV_SHMEM_TEST_ENTRY};
        argv.insert(argv.end(), args.begin(), args.end());
        return ChildProcess(argv);
    }

    // Compares the whole line, so a longer line with the same beginning does not count. Where a
    // test knows just the beginning, it calls WaitForLine with that text instead.
    bool WaitLine(ChildProcess& p, const std::string& line)
    {
        return p.WaitForLine([line](const std::string& l) { return l == line; }, line).has_value();
    }

    // Until a server entry has made its segment: a client started earlier
    // finds none and ends.
    testing::AssertionResult SegmentMade(const std::string& name)
    {
        return TestSupport::WaitUntil([&] { return ShMemTest::ServerReady(name); });
    }

    const std::string c_usage = "usage: boolIsServer memName";
    const std::string c_connected = "state: Connected";
}

TEST(SharedMemTranspTestEntry, ABadCommandLineIsRefusedBeforeAnythingStarts)
{
    // One name serves all the cases, because a refused command line must not make a segment; the
    // attach at the end of each round checks that.
    ShMemTest::SegmentName name;
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // The lines are the complete output in its order: a reason, where there is one, comes ahead of
    // the usage line. A wrong count of arguments gets the usage line alone.
    const std::vector<Case> cases = {
        {{}, {c_usage}},
        {{"true"}, {c_usage}},
        {{"true", name.Narrow(), "extra"}, {c_usage}},
        {{"yes", name.Narrow()}, {"boolIsServer 'yes' is not a boolean (true, false, 1, 0, ...)", c_usage}},
        {{"true", ""}, {"memName is empty: a segment needs a name", c_usage}},
        {{"false", ""}, {"memName is empty: a segment needs a name", c_usage}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ChildProcess entry = Entry(c.args);
        for (const std::string& line : c.lines) EXPECT_TRUE(WaitLine(entry, line));
        // A refusal also exits with 0, so the printed lines are what tells it from a normal run.
        // The comparison of all lines has to follow the exit, since a running process could still
        // print more.
        EXPECT_EQ(entry.WaitExit(), 0);
        EXPECT_EQ(entry.Lines(), c.lines);
        EXPECT_FALSE(ShMemTest::RawSegment(name.Narrow()).Attach()) << "a segment was made";
    }
}

TEST(SharedMemTranspTestEntry, AClientWithoutAServerEndsWithTheTransportsError)
{
    ShMemTest::SegmentName name;
    ChildProcess client = Entry({"false", name.Narrow()});
    // The text stops at the closing quote of the name: the transport goes on with the reason given
    // by QSharedMemory, which is not pinned here.
    const auto line = client.WaitForLine("state: Error; unable to attach to memory, name '" + name.Narrow() + "'");
    EXPECT_TRUE(line.has_value());
    EXPECT_EQ(client.WaitExit(), 0);
}

// The statistics come every 15 s: this scenario runs for that long.
TEST(SharedMemTranspTestEntry, APairExchangesNumberedPacketsUntilOneSideIsKilled)
{
    ShMemTest::SegmentName name;
    ChildProcess server = Entry({"true", name.Narrow()});
    ASSERT_TRUE(SegmentMade(name.Narrow())) << testing::PrintToString(server.Lines());
    // The client may start only now that the segment exists. "0" is a second spelling of false, as
    // "False" and "1" are used for the key press.
    ChildProcess client = Entry({"0", name.Narrow()});
    ASSERT_TRUE(WaitLine(server, c_connected));
    ASSERT_TRUE(WaitLine(client, c_connected));
    for (ChildProcess* side : {&server, &client})
    {
        // In lower case this does not match the error line, which begins with "Recv wrong num".
        // That error is counted below, after the statistics have come, so the count covers the
        // packets exchanged until then.
        const auto stats = side->WaitForLine("recv ");
        ASSERT_TRUE(stats.has_value());
        EXPECT_TRUE(stats->starts_with("recv packets ")) << *stats;
        EXPECT_NE(stats->find("; send packets "), std::string::npos) << *stats;
        EXPECT_EQ(side->CountLines(TestSupport::Contains("wrong num")), 0u);
    }
    // SIGKILL cannot be caught, so the client has no chance to mark the segment as left. The
    // server can notice the loss just by the client's tick standing still, hence "Disc timeout"
    // and not "Disc by header value".
    client.Signal(SIGKILL);
    // WaitExit gives a death by signal as the negated signal number, so a result of 0 elsewhere
    // also rules out a crash.
    EXPECT_EQ(client.WaitExit(), -SIGKILL);
    EXPECT_TRUE(WaitLine(server, "state: Disconnected; Disc timeout"));
    EXPECT_EQ(server.WaitExit(), 0);
}

TEST(SharedMemTranspTestEntry, AKeyPressEndsASideAndItsPeerSeesItLeave)
{
    // The process id keeps test runs that go on at the same time apart. The three names cover a
    // plain one, one with a path separator and one with non-ASCII UTF-8 bytes.
    const std::vector<std::string> names = {
        "zev-shm-" + std::to_string(::getpid()) + "-key",
        "zev-shm-" + std::to_string(::getpid()) + "/slash",
        "zev-shm-" + std::to_string(::getpid()) + "-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87",
    };
    for (const std::string& n : names)
    {
        SCOPED_TRACE(n);
        ShMemTest::SegmentName name(n);
        // Process ids are reused and System V segments outlive their processes, so an earlier run
        // may have left something under this name. It has to go before the server starts, not
        // after.
        ShMemTest::RemoveStale(n);
        ChildProcess server = Entry({"1", n});
        ASSERT_TRUE(SegmentMade(n)) << testing::PrintToString(server.Lines());
        ChildProcess client = Entry({"False", n});
        ASSERT_TRUE(WaitLine(server, c_connected));
        ASSERT_TRUE(WaitLine(client, c_connected));
        // This side ends in good order: its transport writes 2 into the attach flag as it goes,
        // and the server reports "Disc by header value" without waiting for a timeout.
        client.WriteLine("q");
        EXPECT_EQ(client.WaitExit(), 0);
        EXPECT_TRUE(WaitLine(server, "state: Disconnected; Disc by header value"));
        EXPECT_EQ(server.WaitExit(), 0);
    }
}

TEST(SharedMemTranspTestEntry, WhatAPeerWritesEndsTheTestNotTheProcess)
{
    struct Case
    {
        std::string name;
        std::function<std::vector<std::uint8_t>()> bytes;
        std::string line;     // the start of the line the server prints
    };
    // Packets as a client and as another server would write them.
    const auto packet = [](bool asServer, std::int32_t num) {
        // The packet is built when the case runs, not when the table is made, so the inner lambda
        // holds both arguments by value. Send calls the lambda that fills `out` before it returns;
        // the accepting callback is there for the constructor and gets nothing, as no data is put
        // in.
        return [asServer, num] {
            ZevLogV2::Log log(ZevLogV2::RootNode(), "Peer", true);
            std::vector<std::uint8_t> out;
            SharedMemTranspTest::TestProto proto(
                asServer, log, [&out](const Utils::ByteArray& b) { out = ShMemTest::Bytes(b); },
                [](const MbProtocol::Packet&) { return true; });
            SharedMemTranspTest::TestPacket p;
            p.m_packetNum = num;
            p.m_payload = Utils::ByteArray(std::size_t(900), Platform::byte(3));
            proto.Send(1, 1, p);
            return out;
        };
    };
    // Each case fails at a different check: a well-formed packet numbered 5 where the first must
    // be 0, a right number in a response instead of a request, and 25 bytes, exactly one header's
    // length, so that the CRC is looked at. The spelling "excpected" is the entry's own and has to
    // match it.
    const std::vector<Case> cases = {
        {"a wrong first number", packet(false, 5), "Recv wrong num 5, excpected 0"},
        {"a packet of the server's direction", packet(true, 0), "Bad incoming packet"},
        {"bytes that are no header", [] { return std::vector<std::uint8_t>(25, 0xA5); }, "CRC code mismatch"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShMemTest::SegmentName name;
        ChildProcess server = Entry({"true", name.Narrow()});
        ASSERT_TRUE(SegmentMade(name.Narrow())) << testing::PrintToString(server.Lines());
        ShMemTest::Host host;
        ShMemTest::EventRecorder events(host.Thread());
        // Declared after `host` and `events` and before `dropPeer`, whose deleter uses `host` and
        // `peer`: destruction runs in reverse, so both still exist then. A shared_ptr given a
        // deleter calls it even for a null pointer.
        std::unique_ptr<QtSharedMemTransp::ITransp> peer;
        // The transport goes on its own thread, whatever the checks found.
        const std::shared_ptr<void> dropPeer(nullptr, [&](void*) { host.Run([&] { peer.reset(); }); });
        host.Run([&] { peer = ShMemTest::MakeClient(name.Narrow(), events, 1000); });
        ASSERT_TRUE(events.WaitFor("state state 'Connected'"));
        // Both ends must be connected before the Send below, because sending in another state puts
        // the transport into Error and the bytes would never reach the server.
        ASSERT_TRUE(WaitLine(server, c_connected));
        const std::vector<std::uint8_t> bytes = c.bytes();
        host.Run([&] { peer->Send(Utils::ByteArray(bytes.data(), bytes.size())); });
        EXPECT_TRUE(server.WaitForLine(c.line).has_value());
        EXPECT_EQ(server.WaitExit(), 0);
    }
}
