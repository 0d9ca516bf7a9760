// The throughput test: the window of 8 unconfirmed packets and its
// confirmations against a scripted peer, peer packets that cannot be right,
// sessions and the lines it prints, the payload size from the configuration,
// and two tests streaming to each other over the session transport.

#include "OrvaneVdi/TranspTest/TranspTest.h"

#include "OrvaneVdi/Common/BridgeTestKit.h"
#include "OrvaneVdi/Extras/ScriptedTransport.h"

#include "Support/ConfigScenario.h"
#include "Support/LoopbackPacketChannel.h"
#include "Support/WaitUntil.h"
#include "VdiCommon/MbcAdapter.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/endian/conversion.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>
#include <sstream>

namespace
{
    using ExtrasTest::ScriptedTransport;
    using MediaBridgeControl::TranspState;
    using TrTest = OrvaneVdi::TranspTest::Test;

    const QDateTime c_testBegin(QDate(2026, 3, 1), QTime(14, 3, 7));

    Utils::ByteArray Packet(std::int32_t num, std::int32_t conf, std::size_t payload = 0)
    {
        Utils::ByteArray p(8 + payload, Platform::byte('x'));
        const std::int32_t le[2] = {boost::endian::native_to_little(num), boost::endian::native_to_little(conf)};
        std::memcpy(p.Data(), le, sizeof(le));
        return p;
    }

    struct Sent
    {
        std::int32_t num;
        std::int32_t conf;
        std::size_t size;
        bool operator==(const Sent&) const = default;
    };

    void PrintTo(const Sent& s, std::ostream* os)
    {
        *os << "{num " << s.num << ", conf " << s.conf << ", " << s.size << " bytes}";
    }

    // What the console shows while the fixture lives.
    class ConsoleCapture
    {
    public:
        ConsoleCapture() : m_old(std::wcout.rdbuf(m_text.rdbuf())) {}
        ~ConsoleCapture() { std::wcout.rdbuf(m_old); }
        std::string Text() const { return Utils::WstringToUtf8(m_text.str()); }
        void Clear() { m_text.str(std::wstring()); }

    private:
        std::wostringstream m_text;
        std::wstreambuf* m_old;
    };

    class TranspTestTest : public testing::Test
    {
    protected:
        TranspTestTest() { OrvaneVdi::TranspTest::SetLocalClock([] { return c_testBegin; }); }
        ~TranspTestTest() override
        {
            Destroy();
            OrvaneVdi::TranspTest::SetLocalClock({});
        }

        void Make(bool keepFactory = false)
        {
            const TrTest::CreateTranspFn factory = [this](ZevLogV2::Log&, MediaBridgeControl::IMbcTranspEvents& events) {
                ++made;
                auto t = std::make_unique<ScriptedTransport>(
                    events, [this](ScriptedTransport&, const Utils::ByteArray& d) { sent.push_back(d); });
                transp = t.get();
                return t;
            };
            host.Run([&] { test = std::make_unique<TrTest>("Client", factory, keepFactory); });
        }

        void Destroy()
        {
            host.Run([&] { test.reset(); });
        }

        void State(TranspState::EnumType state)
        {
            host.Run([&] { transp->PostState(state); });
        }

        void Peer(const Utils::ByteArray& packet)
        {
            host.Run([&] { transp->PostData(packet); });
        }

        // The packets sent so far, once `count` were sent and the posted
        // sends that follow have run.
        std::vector<Sent> SentOnceSettled(std::size_t count)
        {
            EXPECT_TRUE(TestSupport::WaitUntil([&] {
                std::size_t n = 0;
                host.Run([&] { n = sent.size(); });
                return n >= count;
            }));
            std::vector<Sent> res;
            for (int i = 0; i < 3; ++i) host.Run([] {});
            host.Run([&] {
                for (const Utils::ByteArray& p : sent)
                {
                    const auto info = TrTest::ParsePacket(p);
                    res.push_back({info->header.num, info->header.conf, p.Size()});
                }
            });
            return res;
        }

        static std::vector<Sent> Data(std::int32_t from, std::int32_t to, std::int32_t conf)
        {
            std::vector<Sent> res;
            for (std::int32_t n = from; n <= to; ++n) res.push_back({n, conf, 520});
            return res;
        }

        static std::vector<Sent> Join(std::vector<Sent> a, const std::vector<Sent>& b)
        {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        }

        ConsoleCapture console;
        BridgeTest::ThreadHost host{"TrTest"};
        std::unique_ptr<TrTest> test;
        ScriptedTransport* transp = nullptr;
        std::vector<Utils::ByteArray> sent;
        int made = 0;
    };
}

// Packets 0..7 go at once; the peer's unconfirmed data makes a closed window
// send one confirmation of its own at the 4th packet; the peer's
// confirmation of 3 lets packets 8..11 go, carrying the last number received.
TEST_F(TranspTestTest, TheWindowOfEightAndItsConfirmations)
{
    Make();
    State(TranspState::Connected);
    const std::vector<Sent> first = Data(0, 7, -1);
    EXPECT_EQ(SentOnceSettled(8), first);

    for (std::int32_t num = 0; num < 3; ++num) Peer(Packet(num, -1, 100));
    EXPECT_EQ(SentOnceSettled(8), first) << "a closed window sends nothing for 3 unconfirmed packets";
    Peer(Packet(3, -1, 100));
    const std::vector<Sent> confirmed = Join(first, {{-1, 3, 8}});
    EXPECT_EQ(SentOnceSettled(9), confirmed);
    Peer(Packet(4, -1, 100));
    EXPECT_EQ(SentOnceSettled(9), confirmed) << "one confirmation, not one per packet";

    Peer(Packet(-1, 3));
    EXPECT_EQ(SentOnceSettled(13), Join(confirmed, Data(8, 11, 4)));
}

// A peer packet that cannot be right is dropped: it neither opens the window
// nor counts as received (no confirmation follows), and the test goes on.
TEST_F(TranspTestTest, PeerPacketsThatCannotBeRightAreDropped)
{
    Make();
    State(TranspState::Connected);
    const std::vector<Sent> first = Data(0, 7, -1);
    ASSERT_EQ(SentOnceSettled(8), first);
    const std::vector<std::pair<std::string, Utils::ByteArray>> bad = {
        {"shorter than the header", Utils::ByteArray(7, 0)},
        {"num below -1", Packet(-2, 7)},
        {"conf above the last number sent", Packet(10, 8)},
        {"conf below -1", Packet(10, -2)},
        {"conf at the top of int32", Packet(10, INT32_MAX)},
        {"conf at the bottom of int32", Packet(10, INT32_MIN)},
    };
    for (const auto& [name, packet] : bad)
    {
        Peer(packet);
        EXPECT_EQ(SentOnceSettled(8), first) << name;
    }
    // An 8-byte packet is a valid confirmation with no payload.
    Peer(Packet(-1, 7));
    EXPECT_EQ(SentOnceSettled(16), Join(first, Data(8, 15, -1)));
}

// Data while no session is open that cannot be the start of the peer's
// session, or that no connection follows, is dropped with a warning: it
// sends nothing, counts nowhere, and the next connection opens a session of
// its own.
TEST_F(TranspTestTest, DataOutsideAConnectingSessionIsDroppedInBadState)
{
    const auto device = boost::make_shared<LogTest::CaptureDevice>();
    ZevLogV2::DeleteDefaultTmpFile();
    ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
        dirs.Clear();
        dirs.Add(LogTest::MakeDirection("capture", boost::make_shared<LogTest::CaptureFormatter>(), device));
    });
    const auto badStateWarnings = [&] {
        std::size_t n = 0;
        host.Run([&] {
            n = std::count(device->lines.begin(), device->lines.end(), L"R.Test|Warning|recv in bad state");
        });
        return n;
    };

    struct Case
    {
        std::string name;
        bool sessionFirst;
        TranspState::EnumType stateAtData;
        Utils::ByteArray packet;
    };
    const std::vector<Case> cases = {
        {"a valid packet before any connection", false, TranspState::Disconnected, Packet(0, -1, 10)},
        {"a late packet after a disconnection", true, TranspState::Disconnected, Packet(9, 7, 10)},
        {"a late first packet after a disconnection", true, TranspState::Disconnected, Packet(0, -1, 10)},
        {"a late packet after a fatal error", true, TranspState::FatalError, Packet(-1, -1)},
        {"shorter than its header over a connection", false, TranspState::Connected, Utils::ByteArray(7, 0)},
        {"a confirmation of nothing sent over a connection", false, TranspState::Connected, Packet(0, 3)},
        {"a num below -1 over a connection", false, TranspState::Connected, Packet(-2, -1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sent.clear();
        Make();
        std::size_t before = 0;
        if (c.sessionFirst)
        {
            State(TranspState::Connected);
            before = SentOnceSettled(8).size();
            ASSERT_EQ(before, 8u);
            State(c.stateAtData);
        }
        else
        {
            host.Run([&] { transp->SetStateOnly(c.stateAtData); });
        }
        const std::size_t warnings = badStateWarnings();
        Peer(c.packet);
        EXPECT_EQ(SentOnceSettled(before).size(), before) << "the data opened a session";
        EXPECT_EQ(badStateWarnings(), warnings + 1);

        State(TranspState::Connected);
        const std::vector<Sent> all = SentOnceSettled(before + 8);
        EXPECT_EQ(std::vector<Sent>(all.begin() + std::ptrdiff_t(before), all.end()), Data(0, 7, -1))
            << "the dropped data counted in the next session";
        Destroy();
    }
}

// The peer's first packets may come before the transport's notice of its
// connection, whether the transport's state shows the connection by then or
// changes only with the notice: they belong to the session that opens, and
// the notice opens no second one.
TEST_F(TranspTestTest, PacketsAheadOfTheConnectionNoticeOpenTheSession)
{
    for (const bool stateFirst : {true, false})
    {
        SCOPED_TRACE(stateFirst ? "the state shows the connection" : "the state changes with the notice");
        console.Clear();
        sent.clear();
        Make();
        host.Run([&] {
            if (stateFirst) transp->SetStateOnly(TranspState::Connected);
            transp->PostData(Packet(0, -1, 10));
            transp->PostData(Packet(1, -1, 10));
            transp->PostState(TranspState::Connected);
        });
        EXPECT_EQ(SentOnceSettled(8), Data(0, 7, 1));
        Destroy();
        EXPECT_EQ(console.Text(),
                  "Client: connected\n"
                  "Client: 0: 14:03:07; lasts 00:00:00; send packs 8, total 4.1Kbytes; recv packs 2, total 36bytes\n");
    }
}

// Each connection is a session with fresh counters; one that sent nothing
// is not kept; the summary at the end numbers the kept ones from 0, with the
// test's name on its first line only.
TEST_F(TranspTestTest, SessionsAndTheLinesItPrints)
{
    Make();
    State(TranspState::Connected);
    ASSERT_EQ(SentOnceSettled(8).size(), 8u);
    Peer(Packet(0, -1, 512));
    Peer(Packet(1, -1, 512));
    State(TranspState::Disconnected);
    host.Run([&] {
        transp->PostState(TranspState::Connected);
        transp->PostState(TranspState::FatalError);
    });
    State(TranspState::Connected);
    EXPECT_EQ(SentOnceSettled(16), Join(Data(0, 7, -1), Data(0, 7, -1)));
    Destroy();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(console.Text(),
              "Client: connected\n"
              "Client: disconnected; state: Disconnected\n"
              "Client: connected\n"
              "Client: disconnected; state: FatalError\n"
              "Client: connected\n"
              "Client: 0: 14:03:07; lasts 00:00:00; send packs 8, total 4.1Kbytes; recv packs 2, total 1.0Kbytes\n"
              "1: 14:03:07; lasts 00:00:00; send packs 8, total 4.1Kbytes; recv (none)\n");
}

TEST_F(TranspTestTest, AKeptFactoryMakesTheTransportAgainAfterALoss)
{
    Make(true);
    State(TranspState::Connected);
    ASSERT_EQ(SentOnceSettled(8).size(), 8u);
    State(TranspState::Disconnected);
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        int n = 0;
        host.Run([&] { n = made; });
        return n == 2;
    }));
    State(TranspState::Connected);
    EXPECT_EQ(SentOnceSettled(16), Join(Data(0, 7, -1), Data(0, 7, -1)));
}

// The payload size comes from the configuration once: 1..1048576, anything
// else (with a warning) and no key at all give 512.
TEST(TranspTestPayload, FromTheConfiguration)
{
    struct Case
    {
        boost::optional<std::string> value;
        std::uint64_t size;
    };
    const std::vector<Case> cases = {
        {boost::none, 512},   {std::string("1"), 1}, {std::string("1048576"), 1048576},
        {std::string("0"), 512}, {std::string("abc"), 512}, {std::string("1048577"), 512},
        {std::string("-1"), 512}, {std::string("18446744073709551616"), 512}, {std::string("64 "), 64},
    };
    std::vector<TestSupport::ConfigScenario> scenarios;
    for (const Case& c : cases)
    {
        const std::string ini = c.value ? "OrvTranspTestPayloadSize = " + *c.value + "\n" : std::string();
        const std::uint64_t size = c.size;
        scenarios.push_back({ini, ini, [size](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks) {
                                 AppUtils::AppConfigInstanceSet(dir.Params());
                                 checks.ExpectEq(TrTest::GetPayloadSize(), size, "payload size");
                             }});
    }
    TestSupport::RunConfigScenarios(scenarios);
}

namespace
{
    // Two tests on one thread, each over its end of the session transport
    // on an in-memory channel.
    struct Pair
    {
        Pair()
        {
            host.Run([&] {
                log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "Pair");
                client = std::make_unique<TrTest>("Client", Factory(false, 0), false);
                desktop = std::make_unique<TrTest>("Desktop", Factory(true, 1), false);
            });
        }
        ~Pair()
        {
            host.Run([&] {
                client.reset();
                desktop.reset();
                log.reset();
            });
        }

        TrTest::CreateTranspFn Factory(bool isServer, int side)
        {
            return [this, isServer, side](ZevLogV2::Log& parent, MediaBridgeControl::IMbcTranspEvents& events) {
                return VdiCommon::CreateTransport(
                    {host.Thread(), parent, isServer, events, channel.Factory(side), std::size_t(1560), true});
            };
        }

        std::size_t Delivered(int side)
        {
            std::size_t n = 0;
            host.Run([&] { n = channel.Delivered(side); });
            return n;
        }

        BridgeTest::ThreadHost host{"TrTest"};
        TestSupport::LoopbackPacketChannel channel;
        std::unique_ptr<ZevLogV2::Log> log;
        std::unique_ptr<TrTest> client;
        std::unique_ptr<TrTest> desktop;
    };
}

// Both ends stream and confirm each other's packets without a stall, and
// the summary shows both directions.
TEST(TranspTestPair, BothEndsStreamOverTheSessionTransport)
{
    ConsoleCapture console;
    {
        Pair pair;
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return pair.Delivered(0) > 300 && pair.Delivered(1) > 300; }))
            << pair.Delivered(0) << " / " << pair.Delivered(1);
    }
    const std::string text = console.Text();
    EXPECT_NE(text.find("Client: connected\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Desktop: connected\n"), std::string::npos) << text;
    for (const char* name : {"Client: 0: ", "Desktop: 0: "})
    {
        const std::size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << text;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find("; send packs "), std::string::npos) << line;
        EXPECT_NE(line.find("; recv packs "), std::string::npos) << line;
    }
}
