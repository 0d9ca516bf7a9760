// The whole-client test's simulated local application (WsTestTransp) inside
// its OneLegTest, on a message thread of the test, with a fake bridge built
// by the ExecFn: the payloads, the handshake, the chain of twelve "send"
// messages, and the end on the twelfth matching echo or on a wrong one.

#include "OrvaneVdi/Common/DataExchTest.h"

#include "Support/Journal.h"
#include "Support/WaitUntil.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using OrvaneVdi::Common::IWsTransp;
    using OrvaneVdi::Common::OneLegTest;
    using OrvaneVdi::Common::WsTestTransp;
    namespace Wtv = OrvaneVdi::Ws2VirtCh;

    // The client built on the transport: it records every text the
    // simulated application sends, as UTF-8.
    class FakeBridge : public Utils::IVirtualDestroy
    {
    public:
        FakeBridge(IWsTransp& transp, TestSupport::Journal& sent) : transp(transp)
        {
            m_handle = transp.Subscribe([&sent](const IWsTransp::Event& event) {
                if (const auto* data = std::get_if<IWsTransp::EvData>(&event)) sent.Add(Utils::WstringToUtf8(data->text));
            });
        }

        IWsTransp& transp;

    private:
        Utils::NotificationHandle m_handle;
    };

    // A OneLegTest on a thread of its own; the bridge's messages are written
    // by a protocol of the bridge's side.
    class Rig
    {
    public:
        Rig()
        {
            iCore::MsgThreadFnBlocked(m_thread, [this] {
                // The thread owns the test.
                new OneLegTest(false, [this](IWsTransp& transp) {
                    auto bridge = std::make_unique<FakeBridge>(transp, sent);
                    m_bridge = bridge.get();
                    return bridge;
                });
            });
        }

        template<class T>
        void FromBridge(const T& msg)
        {
            iCore::MsgThreadFnBlocked(m_thread, [&] { m_proto.Send(msg); });
        }
        void Echo(int i) { FromBridge(Wtv::MsgRecv(i, WsTestTransp::MakeData(i))); }

        bool Running() const { return m_thread.IsRunning(); }

        // The type and data of each text sent so far.
        std::vector<std::pair<std::string, std::wstring>> Sent() const
        {
            std::vector<std::pair<std::string, std::wstring>> out;
            for (const std::string& text : sent.Entries())
            {
                const Utils::JsonNode node(Utils::Utf8ToWstring(text));
                const std::wstring type = Wtv::Protocol::GetTypeName(node);
                out.emplace_back(Utils::WstringToUtf8(type), type == L"send" ? Wtv::MsgSend(node).m_data : L"");
            }
            return out;
        }

        TestSupport::Journal sent;

    private:
        ZevLogV2::Log m_log{ZevLogV2::RootNode(), "Bridge", true};
        Wtv::Protocol m_proto{m_log, [this](const std::wstring& text) { m_bridge->transp.Send(text); }};
        iCore::MsgThread m_thread{"VdiTest", Platform::Thread::NormalPriority, true};
        FakeBridge* m_bridge = nullptr;
    };

    std::wstring Letters(int i)
    {
        const std::wstring data = WsTestTransp::MakeData(i);
        const std::wstring prefix = std::to_wstring(i) + L" data payload";
        EXPECT_EQ(data.substr(0, prefix.size()), prefix);
        return data.substr(prefix.size());
    }
}

TEST(WsTestTransp, PayloadsDependOnTheirNumberAlone)
{
    struct Case
    {
        int i;
        std::size_t length;
        std::wstring lettersBegin;
    };
    const std::vector<Case> cases = {
        {0, 2014, L"AICCGDBDEAEA"}, {3, 2038, L"FIEEGIHFDCCD"}, {6, 2062, L""}, {9, 2086, L""},
        {1, 14, L""},  {2, 14, L""},  {4, 14, L""},  {5, 14, L""},  {7, 14, L""},  {8, 14, L""},
        {10, 15, L""}, {11, 15, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(WsTestTransp::MakeData(c.i).size(), c.length);
        const std::wstring letters = Letters(c.i);
        EXPECT_EQ(letters.substr(0, c.lettersBegin.size()), c.lettersBegin);
        EXPECT_EQ(letters.find_first_not_of(L"ABCDEFGHIJ"), std::wstring::npos);
        EXPECT_EQ(WsTestTransp::MakeData(c.i), WsTestTransp::MakeData(c.i));
    }
}

TEST(WsTestTransp, AsksForInformationOnceBothLegsAreConnected)
{
    Rig rig;
    rig.FromBridge(Wtv::MsgTranspState(false, true, false));
    rig.FromBridge(Wtv::MsgTranspState(true, false, false));
    rig.FromBridge(Wtv::MsgStatus(true, L"desktop", false));
    EXPECT_EQ(rig.sent.Size(), 0u);
    rig.FromBridge(Wtv::MsgTranspState(true, true, false));
    ASSERT_EQ(rig.sent.Size(), 1u);
    EXPECT_EQ(rig.Sent()[0].first, "request_info");
}

// The chain sends 0 to 11, 100 to 300 ms apart; only the twelfth matching
// echo ends the test.
TEST(WsTestTransp, TwelveSendsAndTwelveMatchingEchoesComplete)
{
    Rig rig;
    rig.FromBridge(Wtv::MsgResponseInfo(L"", {}));
    ASSERT_TRUE(rig.sent.WaitForSize(12));
    const auto sent = rig.Sent();
    ASSERT_EQ(sent.size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(sent[i], std::make_pair(std::string("send"), WsTestTransp::MakeData(i))) << i;
    }
    for (int i = 0; i < 11; ++i) rig.Echo(i);
    EXPECT_TRUE(rig.Running());
    rig.Echo(11);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !rig.Running(); }));
    EXPECT_EQ(rig.sent.Size(), 12u);
}

TEST(WsTestTransp, AWrongEchoEndsTheTestWithoutCompleting)
{
    struct Case
    {
        std::string name;
        std::vector<Wtv::MsgRecv> echoes;
    };
    const std::vector<Case> cases = {
        {"other data", {Wtv::MsgRecv(0, WsTestTransp::MakeData(0) + L"x")}},
        {"out of order", {Wtv::MsgRecv(1, WsTestTransp::MakeData(1))}},
        {"a repeat", {Wtv::MsgRecv(0, WsTestTransp::MakeData(0)), Wtv::MsgRecv(0, WsTestTransp::MakeData(0))}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (std::size_t k = 0; k + 1 < c.echoes.size(); ++k) rig.FromBridge(c.echoes[k]);
        EXPECT_TRUE(rig.Running());
        rig.FromBridge(c.echoes.back());
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return !rig.Running(); }));
    }
}
