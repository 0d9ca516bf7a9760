#include "LegDoubles.h"
#include "ManagerFixture.h"

#include "OrvaneVdi/Common/WsLeg.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/RoadBounds.h"

#include <boost/json/parse.hpp>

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
    using OrvaneVdi::Common::IWsLegEvents;
    using OrvaneVdi::Common::WsLeg;
    namespace Ws2VirtCh = OrvaneVdi::Ws2VirtCh;

    // An owner that records what the leg reports: "state <StateInfo text>"
    // and "data <class name>".
    class RecordingOwner : public IWsLegEvents
    {
    public:
        void WsOnStateChanged(const StateInfo& info) override
        {
            entries.push_back("state " + Utils::WstringToUtf8(info.ToString()));
        }
        void WsOnData(const Ws2VirtCh::Message& message) override { entries.push_back("data " + message.Info()); }
        void WsOnBacklog(bool) override {}

        std::vector<std::string> entries;
    };

    // A WebSocket leg alone on its thread, over a transport the test drives;
    // `connected`: the transport has a client before the leg is made. Built
    // once the leg's own first check has run. Everything but the log is
    // read through Run.
    struct LegRig
    {
        explicit LegRig(bool connected)
        {
            transp.connected = connected;
            host.Run([&] { leg = std::make_unique<WsLeg>(log.Node(), owner, transp); });
            host.Run([] {});   // behind what the leg posted at its construction
        }
        ~LegRig()
        {
            host.Run([&] { leg.reset(); });
        }

        void Run(const std::function<void()>& fn) { host.Run(fn); }
        void Raise(const IWsTransp::Event& event)
        {
            host.Run([&] { transp.Raise(event); });
        }
        // A "transport_state" message through the leg.
        void Send()
        {
            host.Run([&] { leg->Send(Ws2VirtCh::MsgTranspState(true, false, false)); });
        }
        // "<type> <id>" of every text the leg handed to the transport.
        std::vector<std::string> Sent()
        {
            std::vector<std::string> res;
            host.Run([&] {
                for (const std::wstring& text : transp.sent)
                {
                    const boost::json::object msg = boost::json::parse(Utils::WstringToUtf8(text)).as_object();
                    res.push_back(std::string(msg.at("type").as_string()) + " " +
                                  std::to_string(msg.at("id").as_int64()));
                }
            });
            return res;
        }
        std::vector<std::string> Reported()
        {
            std::vector<std::string> res;
            host.Run([&] { res = owner.entries; });
            return res;
        }

        BridgeTest::LogJournal log;
        BridgeTest::ThreadHost host;
        RecordingOwner owner;
        BridgeTest::ScriptedTransp transp;
        std::unique_ptr<WsLeg> leg;
    };

    const std::wstring c_send = Utils::Utf8ToWstring(SendText(5, "\"x\""));
}

// Before any connection was reported the leg has no protocol: a received
// text is dropped with "proto is empty" (readable or not, the owner hears
// nothing of it), and a send is ignored with its warning.
TEST(WsLegTests, BeforeAnyConnectionTextsAreDroppedAndSendsIgnored)
{
    WithConfig("", [](ChildChecks& checks) {
        LegRig rig(false);
        rig.Raise(IWsTransp::EvData{c_send});
        rig.Raise(IWsTransp::EvData{L"{"});
        rig.Send();
        const int ignored = BridgeTest::WaitEntry(rig.log.lines, "WsLeg|Warning|Send is ignored, protocol is null");
        checks.Expect(ignored >= 0, "send ignored");
        checks.ExpectEq(BridgeTest::CountEntries(rig.log.lines, "WsLeg|Warning|proto is empty"), std::size_t(2),
                        "each text dropped");
        checks.ExpectEq(BridgeTest::CountEntries(rig.log.lines, "Failed to parse msg"), std::size_t(0), "not parsed");
        checks.ExpectEq(rig.Reported(), std::vector<std::string>{}, "nothing reported");
        checks.ExpectEq(rig.Sent(), std::vector<std::string>{}, "nothing sent");

        // The first connection ends it.
        rig.Raise(IWsTransp::EvState{true});
        rig.Raise(IWsTransp::EvData{c_send});
        checks.ExpectEq(rig.Reported(),
                        std::vector<std::string>{"state Connected", "data OrvaneVdi::Ws2VirtCh::MsgSend"}, "after");
    });
}

// A client that the transport had before the leg was made is reported as a
// connection by the leg's first check, with a protocol for it; without one
// the check reports nothing.
TEST(WsLegTests, AConnectionThatExistedBeforeTheLegIsReported)
{
    for (const bool connected : {true, false})
    {
        SCOPED_TRACE(connected);
        WithConfig("", [&](ChildChecks& checks) {
            LegRig rig(connected);
            checks.ExpectEq(rig.Reported(), connected ? std::vector<std::string>{"state Connected"} : std::vector<std::string>{},
                            "reported");
            rig.Send();
            checks.ExpectEq(rig.Sent(),
                            connected ? std::vector<std::string>{"transport_state 0"} : std::vector<std::string>{},
                            "sent");
            if (connected)
                checks.Expect(BridgeTest::WaitEntry(rig.log.lines, "WsLeg|Info|State changed: Connected") >= 0, "line");
            else
                checks.Expect(BridgeTest::WaitEntry(rig.log.lines, "Send is ignored, protocol is null") >= 0, "ignored");
        });
    }
}

// Every connection gets a protocol of its own, so its messages are numbered
// from 0 again; a disconnection keeps the protocol and its count.
TEST(WsLegTests, EachConnectionNumbersItsMessagesFromZero)
{
    WithConfig("", [](ChildChecks& checks) {
        LegRig rig(false);
        rig.Raise(IWsTransp::EvState{true});
        rig.Send();
        rig.Send();
        rig.Raise(IWsTransp::EvState{false});
        rig.Send();
        rig.Raise(IWsTransp::EvState{true});
        rig.Send();
        checks.ExpectEq(rig.Sent(),
                        std::vector<std::string>{"transport_state 0", "transport_state 1", "transport_state 2",
                                                 "transport_state 0"},
                        "ids");
        checks.ExpectEq(rig.Reported(), std::vector<std::string>{"state Connected", "state Disconnected", "state Connected"},
                        "states");
    });
}

// A transport error takes the leg to Disconnected with its text; the leg
// keeps its protocol (and its count), and the answer to an unreadable text
// that this connection already had is not sent again until the transport
// reports a connection.
TEST(WsLegTests, ATransportErrorIsADisconnectionThatKeepsTheProtocol)
{
    WithConfig("", [](ChildChecks& checks) {
        LegRig rig(false);
        rig.Raise(IWsTransp::EvState{true});
        rig.Raise(IWsTransp::EvData{L"{"});
        rig.Raise(IWsTransp::EvError{L"Client error: gone"});
        checks.Expect(BridgeTest::WaitEntry(rig.log.lines,
                                            "WsLeg|Info|State changed: Disconnected('WebSocket error: Client error: gone')") >= 0,
                      "state line");
        rig.Raise(IWsTransp::EvData{L"{"});
        rig.Send();
        checks.ExpectEq(rig.Sent(), std::vector<std::string>{"error 0", "transport_state 1"}, "one answer, same count");

        rig.Raise(IWsTransp::EvState{true});
        rig.Raise(IWsTransp::EvData{L"{"});
        checks.ExpectEq(rig.Sent(), std::vector<std::string>{"error 0", "transport_state 1", "error 0"},
                        "a new connection's answer");
        const std::vector<std::string> reported = rig.Reported();
        checks.ExpectEq(reported.size(), std::size_t(6), "reports");
        if (reported.size() == 6)
        {
            checks.ExpectEq(reported[2], std::string("state Disconnected('WebSocket error: Client error: gone')"),
                            "error state");
            checks.ExpectEq(reported[4], std::string("state Connected"), "connection");
            for (const std::size_t i : {1, 3, 5})
                checks.Expect(reported[i].rfind("state ProtoErr('Failed to parse msg:", 0) == 0, reported[i]);
        }
    });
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
