// The channel echo server on a message thread of the test, over a fake
// packet channel: the number-sequence check and its console lines, block by
// block, and the echo cut to the channel's packet size (or skipped where it
// cannot be sent).

#include "Tests/Vdi/Client/VdiTestEchoServer.h"

#include "Support/ProcessStartup.h"
#include "Support/WaitUntil.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using Tests::Vdi::Client::VdiTestEchoServer;

    // Register runs from this initialiser, before main starts the tests; the value is not read
    // here.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    // Records every packet sent and answers each at once with Ok.
    class FakeChannel : public VdiCommon::ILowLevelTransport
    {
    public:
        // The sizes go to a vector owned by the test's side, so they can still be read when the
        // channel is gone.
        explicit FakeChannel(std::vector<std::size_t>& sent) : m_sent(sent) {}

        void SendPacket(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result) override
        {
            // Noted before the answer is given: result runs inside this call, and if it leads to
            // another SendPacket, the sizes still stand in sending order.
            m_sent.push_back(packet.Size());
            result(VdiCommon::SendDataRes::Ok);
        }
        void Start() override {}

    private:
        std::vector<std::size_t>& m_sent;
    };

    // Sends std::wcout into a string for its lifetime.
    class CapturedWcout
    {
    public:
        CapturedWcout() : m_old(std::wcout.rdbuf(m_buffer.rdbuf())) {}
        // The old buffer goes back in the destructor's body, while m_buffer still exists;
        // std::wcout would otherwise be left pointing at a destroyed one.
        ~CapturedWcout() { std::wcout.rdbuf(m_old); }

        std::vector<std::wstring> Lines() const
        {
            std::vector<std::wstring> lines;
            std::wistringstream in(m_buffer.str());
            for (std::wstring line; std::getline(in, line);) lines.push_back(line);
            return lines;
        }

    private:
        // Declared before m_old, whose initialiser already needs this buffer.
        std::wostringstream m_buffer;
        std::wstreambuf* m_old;
    };

    // Little-endian numbers, then `fillers` bytes of 0xEE.
    Utils::ByteArray Block(const std::vector<std::uint32_t>& numbers, std::size_t fillers = 0)
    {
        // The constructor's argument is room, not content: a ByteArray made with 4 serves below as
        // the empty block. The extra byte keeps it above zero even without numbers or fillers.
        Utils::ByteArray block(numbers.size() * 4 + fillers + 1);
        for (std::uint32_t n : numbers)
        {
            // Built by shifts, so the bytes do not depend on the host's order: 2500, or 0x9C4,
            // becomes C4 09 00 00.
            const Platform::byte le[4] = {Platform::byte(n), Platform::byte(n >> 8), Platform::byte(n >> 16),
                                          Platform::byte(n >> 24)};
            block.Append(le, 4, false);
        }
        for (std::size_t i = 0; i < fillers; ++i) block.Append("\xEE", 1, false);
        return block;
    }

    // Both ends are included, so Range(0, 2499) holds 2500 numbers. last must be below the largest
    // 32-bit value, or the counter wraps and the loop does not end.
    std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last)
    {
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t n = first; n <= last; ++n) numbers.push_back(n);
        return numbers;
    }

    std::vector<std::uint32_t> Join(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // An echo server on a thread of its own, made on a fake channel that is
    // open with `maxPacketSize`; the console captured from its start.
    class EchoServerRig
    {
    public:
        explicit EchoServerRig(std::size_t maxPacketSize = 1600)
        {
            // The server is made on the rig's thread, where every later event is delivered too.
            Run([this, maxPacketSize] {
                // The thread owns the server.
                new VdiTestEchoServer([this](const VdiCommon::LlEnvToCreate& env) {
                    // Keeps the address of the events interface and not of env, as it is used long
                    // after this factory has returned.
                    m_events = &env.m_events;
                    return std::make_unique<FakeChannel>(sent);
                });
                // Relies on the server's constructor having called the factory, since m_events is
                // null until then. This report gives the second of the two opening lines that
                // Lines() removes.
                m_events->OnConnected(true, maxPacketSize);
            });
        }

        // Hands the event to the server and waits until its echo has run.
        void Deliver(const Utils::ByteArray& block)
        {
            Run([this, block] { m_events->OnDataRecv(block); });
            // An empty call queued behind the first: when it returns, whatever the server posted
            // to this thread while handling the block has had its turn.
            Run([] {});
        }
        void Connect(bool connected, std::size_t maxPacketSize)
        {
            Run([this, connected, maxPacketSize] { m_events->OnConnected(connected, maxPacketSize); });
        }

        // The console lines after the opening two.
        std::vector<std::wstring> Lines() const
        {
            std::vector<std::wstring> lines = m_console.Lines();
            // A failed EXPECT does not return, and ASSERT cannot be used in a function that
            // returns a value, so the size is tested again before lines are indexed and erased.
            EXPECT_GE(lines.size(), 2u);
            if (lines.size() >= 2)
            {
                EXPECT_EQ(lines[0], L"EchoServer starting.");
                EXPECT_EQ(lines[1], L"OnConnected: true");
                lines.erase(lines.begin(), lines.begin() + 2);
            }
            return lines;
        }

        // Declared before m_thread and so destroyed after it: the channel writes here from that
        // thread.
        std::vector<std::size_t> sent;

    private:
        void Run(const boost::function<void()>& fn) { iCore::MsgThreadFnBlocked(m_thread, fn); }

        // Comes before m_thread, so the capture starts before the thread does and ends only after
        // the thread object is destroyed.
        CapturedWcout m_console;
        iCore::MsgThread m_thread{"EchoServer", Platform::Thread::NormalPriority, true};
        VdiCommon::ILowLevelTransportEvents* m_events = nullptr;
    };

    // Takes the figure as text because its form differs: running progress has one decimal, while
    // the end of a run prints a bare 100.
    std::wstring Progress(const wchar_t* percent)
    {
        return std::wstring(L"Packet received, percent: ") + percent;
    }

    const std::wstring c_runEnd = L"===========================";
}

TEST(VdiTestEchoServer, ChecksTheNumberSequenceBlockByBlock)
{
    struct Case
    {
        std::string name;
        std::vector<Utils::ByteArray> blocks;
        std::vector<std::wstring> lines;
    };
    // A run is 10000 numbers, so each is worth 0.01 percent: 2500 give 25.0, and 5001 give 50.01,
    // printed as 50.0. After 9998 numbers 99.98 is rounded to 100.0, although the run ends only
    // with 9999. In the wrong-number case 2501 is not looked at, and the count stays at 2500.
    const std::vector<Case> cases = {
        {"blocks of 1 to 3 bytes hold no number",
         {Block({}, 1), Block({}, 2), Block({}, 3)},
         {Progress(L"0.0"), Progress(L"0.0"), Progress(L"0.0")}},
        {"the remainder of a 4k+r block is ignored and the next block starts a number",
         {Block(Range(0, 2499), 3), Block(Range(2500, 4999), 1), Block({5000})},
         {Progress(L"25.0"), Progress(L"50.0"), Progress(L"50.0")}},
        {"a wrong number stops the block's check and is expected again next",
         {Block(Join(Range(0, 2499), {7, 2501})), Block(Range(2500, 4999))},
         {L"Test failed. Invalid number sequence, expected 2500, actual 7.", Progress(L"25.0"), Progress(L"50.0")}},
        {"9999 ends the run: the rest of its block is not checked and the count starts again",
         {Block(Range(0, 9997)), Block({9998, 9999, 77, 78}), Block({0})},
         {Progress(L"100.0"), Progress(L"100"), c_runEnd, Progress(L"0.0")}},
        {"a run ends at the first number of a block",
         {Block(Range(0, 9998)), Block({9999}, 2), Block(Range(0, 9))},
         {Progress(L"100.0"), Progress(L"100"), c_runEnd, Progress(L"0.1")}},
        {"progress after one number", {Block({0})}, {Progress(L"0.0")}},
        {"a null block and an empty one count nothing",
         {Utils::ByteArray(), Utils::ByteArray(std::size_t(4))},
         {Progress(L"0.0"), Progress(L"0.0")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs its own server, because the expected number carries over from block to
        // block.
        EchoServerRig rig;
        for (const Utils::ByteArray& block : c.blocks) rig.Deliver(block);
        EXPECT_EQ(rig.Lines(), c.lines);
    }
}

TEST(VdiTestEchoServer, AConnectionReportStartsTheCountAgain)
{
    for (const bool connected : {true, false})
    {
        SCOPED_TRACE(connected);
        EchoServerRig rig;
        rig.Deliver(Block(Range(0, 2499)));
        // Both reports reset the count. Without that, the next block would be refused at 0 with
        // 2500 expected; instead its two numbers count as 0.02 percent, printed as 0.0.
        rig.Connect(connected, connected ? 1600 : 0);
        rig.Deliver(Block({0, 1}));
        EXPECT_EQ(rig.Lines(), (std::vector<std::wstring>{Progress(L"25.0"),
                                                            connected ? L"OnConnected: true" : L"OnConnected: false",
                                                            Progress(L"0.0")}));
    }
}

TEST(VdiTestEchoServer, EchoesEachBlockInPiecesOfThePacketSize)
{
    struct Case
    {
        std::string name;
        std::size_t blockSize;
        std::vector<std::size_t> pieces;
    };
    // The sizes lie around the packet size of 1600: 1601 leaves a last piece of 1 byte, and 4803
    // gives three full pieces and one of 3.
    const std::vector<Case> cases = {
        {"smaller than a packet", 5, {5}},
        {"exactly a packet", 1600, {1600}},
        {"one byte more", 1601, {1600, 1}},
        {"three packets and a bit", 3 * 1600 + 3, {1600, 1600, 1600, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EchoServerRig rig;
        // Filler bytes only, which do not form the expected sequence: the echo does not depend on
        // the number check.
        rig.Deliver(Block({}, c.blockSize));
        EXPECT_EQ(rig.sent, c.pieces);
    }
}

TEST(VdiTestEchoServer, SkipsAnEchoTheChannelCannotTake)
{
    {
        SCOPED_TRACE("null and empty blocks");
        EchoServerRig rig;
        rig.Deliver(Utils::ByteArray());
        rig.Deliver(Utils::ByteArray(std::size_t(4)));
        EXPECT_TRUE(rig.sent.empty());
    }
    {
        SCOPED_TRACE("the channel closed");
        EchoServerRig rig;
        rig.Connect(false, 0);
        rig.Deliver(Block({0, 1}));
        EXPECT_TRUE(rig.sent.empty());
        rig.Connect(true, 1600);
        rig.Deliver(Block({0, 1}));
        // Just the 8 bytes of the second block: the one delivered while the channel was closed is
        // dropped, not kept for the reopening.
        EXPECT_EQ(rig.sent, std::vector<std::size_t>{8});
    }
}

TEST(VdiTestEchoServer, WithoutAChannelItEndsItsThread)
{
    iCore::MsgThread thread("EchoServer", Platform::Thread::NormalPriority, true);
    iCore::MsgThreadFnBlocked(thread, [] {
        // The factory returns a null channel, and no event is ever delivered, so the server has to
        // end the thread by itself.
        new VdiTestEchoServer([](const VdiCommon::LlEnvToCreate&) {
            return std::unique_ptr<VdiCommon::ILowLevelTransport>();
        });
    });
    // Polled, because the thread may still be winding down when the blocking call returns.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !thread.IsRunning(); }));
}
