#include "LegDoubles.h"
#include "ManagerFixture.h"

#include "OrvaneVdi/Common/WsLeg.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/RoadBounds.h"

#include <gtest/gtest.h>

namespace
{
    using BridgeTest::ManagerFixture;
    using BridgeTest::SendText;
    using OrvaneVdi::Common::IWsTransp;
    using BridgeTest::WithConfig;
    using MediaBridgeControl::TranspState;
    using TestSupport::ChildChecks;
    using std::chrono::milliseconds;
}

// With a receive delay, messages that arrive together reach the manager in
// order, one at a time, at least the delay apart.
TEST(WsLegTests, ReceiveDelaySpacesMessagesInOrder)
{
    WithConfig("OrvVdiWsRxDelayMs = 100\n", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        f.FromDesktop(f.desktop->Frame(BridgeTest::MakeStatus(true)));
        for (int id = 1; id <= 3; ++id) f.AppSends(app, SendText(id, "\"d" + std::to_string(id) + "\""));
        checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopReceived().size() >= 4; }), "three records");
        checks.ExpectEq(f.DesktopReceived(), std::vector<std::string>{"Status 1 0x0", "Data 1 d1", "Data 2 d2", "Data 3 d3"},
                        "order");
        f.Run([&] {
            for (std::size_t i = 2; i < f.transp->sentAt.size(); ++i)
                checks.Expect(f.transp->sentAt[i] - f.transp->sentAt[i - 1] >= milliseconds(100), "spacing");
        });
    });
}

// With a transmit delay, a message leaves no earlier than the delay after
// the application's request was made.
TEST(WsLegTests, TransmitDelayHoldsOutgoingTexts)
{
    WithConfig("OrvVdiWsTxDelayMs = 150\n", [](ChildChecks& checks) {
        ManagerFixture f;
        const int app = f.ConnectApp();
        const auto start = std::chrono::steady_clock::now();
        f.AppSends(app, R"({"ver":"1.1","type":"request_info","id":1})");
        checks.Expect(f.WaitAppMessages(app, 1), "response");
        checks.Expect(std::chrono::steady_clock::now() - start >= milliseconds(150), "held for the delay");
        checks.ExpectEq(std::string(f.AppMessages(app).at(0).at("type").as_string()), std::string("response_info"),
                        "type");
    });
}

// A delay above what a timer can take is refused with a warning and the
// default (no delay) is used: messages flow at once instead of failing.
TEST(WsLegTests, DelayAboveTheTimerMaximumFallsBackToTheDefault)
{
    WithConfig("OrvVdiWsRxDelayMs = 1296000001\nOrvVdiWsTxDelayMs = 2000000000\n", [](ChildChecks& checks) {
        ManagerFixture f;
        checks.Expect(BridgeTest::WaitEntry(f.log.lines, "OrvVdiWsRxDelayMs = 1296000001 ms is above the timer maximum") >= 0,
                      "receive delay refused");
        const int app = f.ConnectApp();
        f.AppSends(app, R"({"ver":"1.1","type":"request_info","id":1})");
        checks.Expect(f.WaitAppMessages(app, 1), "answered");
        checks.Expect(BridgeTest::WaitEntry(f.log.lines, "OrvVdiWsTxDelayMs = 2000000000 ms is above the timer maximum") >= 0,
                      "transmit delay refused");
    });
}

// Messages held for the receive delay stop the reading from the application
// at the hold's byte bound (4 bytes a character), long before its message
// bound: sixteen texts of a million characters would hold 64 MiB.
TEST(WsLegTests, ReceiveDelayHoldStopsReadingAtItsByteBound)
{
    WithConfig("OrvVdiWsRxDelayMs = 60000\n", [](ChildChecks& checks) {
        BridgeTest::LogJournal log;
        BridgeTest::ThreadHost host;
        BridgeTest::SilentOwner owner;
        const std::wstring text = Utils::Utf8ToWstring(SendText(1, "\"" + std::string(1u << 20, 'x') + "\""));
        const std::size_t held = text.size() * sizeof(wchar_t);
        host.Run([&] {
            BridgeTest::ScriptedTransp transp;
            auto leg = std::make_unique<OrvaneVdi::Common::WsLeg>(log.Node(), owner, transp);
            transp.Raise(IWsTransp::EvState{true});
            std::size_t delivered = 0;
            for (; delivered < 16 && transp.pauses.empty(); ++delivered) transp.Raise(IWsTransp::EvData{text});
            checks.ExpectEq(transp.pauses, std::vector<bool>{true}, "reading stops");
            checks.Expect(delivered * held <= VdiCommon::RoadBounds::c_wsLegRx.bytes + held,
                          "within the bound and one text: " + std::to_string(delivered) + " texts");
            leg.reset();
        });
    });
}
