#include "ManagerFixture.h"

#include "AppUtils/AppConfig.h"
#include "Support/ConfigScenario.h"
#include "Utils/StringUtils.h"

#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

namespace
{
    using namespace BridgeTest;
    using MediaBridgeControl::TranspState;
    using TestSupport::ChildChecks;


    // The members of a message after "ver", "type" and "id", compact.
    std::string Content(const boost::json::object& msg)
    {
        boost::json::object rest;
        for (const auto& member : msg)
            if (member.key() != "ver" && member.key() != "id") rest.emplace(member.key(), member.value());
        return boost::json::serialize(rest);
    }

    // The contents of every message client got so far.
    std::vector<std::string> Contents(const ManagerFixture& f, int client)
    {
        std::vector<std::string> res;
        for (const boost::json::object& m : f.AppMessages(client)) res.push_back(Content(m));
        return res;
    }

    const std::string c_stateUp = R"({"type":"transport_state","connected":true,"remote_connected":false})";
    const std::string c_stateDown = R"({"type":"transport_state","connected":false,"remote_connected":false})";
    const std::string c_stateResuming =
        R"({"type":"transport_state","connected":true,"remote_connected":false,"resuming":true})";
    const std::string c_stateUpRemote = R"({"type":"transport_state","connected":true,"remote_connected":true})";
    const std::string c_stateResumingRemote =
        R"({"type":"transport_state","connected":true,"remote_connected":true,"resuming":true})";
}

// The main road on the plug-in side: a "send" becomes a Data record with its
// id, a Data record becomes a "recv" with "id_orig", compressed or not, and
// the application hears the channel's state; ids count from 0.
TEST(ManagerTests, SendBecomesDataAndDataBecomesRecv)
{
    WithConfig("", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        checks.Expect(f.WaitAppMessages(app, 1), "state on connection");
        checks.ExpectEq(f.AppMessages(app).at(0).at("id").as_int64(), std::int64_t(0), "first id");
        checks.ExpectEq(Contents(f, app).at(0), c_stateUp, "state");
        checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopReceived().size() >= 1; }), "status sent");
        checks.ExpectEq(f.DesktopReceived().at(0), std::string("Status 1 0x0"), "application connected");
        f.FromDesktop(f.desktop->Frame(MakeStatus(true)));

        const std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80";
        f.AppSends(app, SendText(7, "\"" + text + "\""));
        checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopReceived().size() >= 2; }), "data sent");
        checks.ExpectEq(f.DesktopReceived().at(1), "Data 7 " + text, "record");

        f.FromDesktop(f.desktop->Frame(MakeRecord(5, text)));
        f.FromDesktop(f.desktop->Frame(MakeRecord(6, std::string(3000, 'z'), true)));
        checks.Expect(f.WaitAppMessages(app, 4), "recv messages");
        checks.ExpectEq(Contents(f, app).at(2), R"({"type":"recv","data":")" + text + R"(","id_orig":5})", "recv");
        checks.ExpectEq(f.AppMessages(app).at(3).at("data").as_string().size(), std::size_t(3000), "inflated");
        checks.ExpectEq(f.AppMessages(app).at(3).at("id").as_int64(), std::int64_t(3), "fourth id");
        checks.Expect(WaitEntry(f.log.lines, "decompression ") >= 0, "decompression line");
    });
}

// Texts for the desktop are compressed from the threshold on; 0 compresses
// every non-empty text and a negative threshold none.
TEST(ManagerTests, CompressionFollowsTheThreshold)
{
    struct Case
    {
        std::string ini;
        std::size_t size;
        bool compressed;
    };
    const std::vector<Case> cases = {
        {"", 1024, true},
        {"", 1023, false},
        {"OrvVdiVChZipSizeThreshold = 0\n", 1, true},
        {"OrvVdiVChZipSizeThreshold = 0\n", 0, false},
        {"OrvVdiVChZipSizeThreshold = -1\n", 100000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ini + std::to_string(c.size));
        WithConfig(c.ini, [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            const int app = f.ConnectApp();
            f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
            f.AppSends(app, SendText(1, "\"" + std::string(c.size, 'q') + "\""));
            checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopReceived().size() >= 2; }), "data sent");
            const std::string expected =
                std::string("Data 1 ") + (c.compressed ? "(zlib) " : "") + std::string(c.size, 'q');
            checks.ExpectEq(f.DesktopReceived().at(1), expected, "record");
            checks.ExpectEq(CountEntries(f.log.lines, "compression " + std::to_string(c.size) + " -> "),
                            std::size_t(c.compressed ? 1 : 0), "compression line");
        });
    }
}

// The transmit filter searches its pattern anywhere in the text; a match is
// dropped with a warning and no error to the application. A pattern that
// does not compile leaves the bridge without a filter.
TEST(ManagerTests, TransmitFilterDropsMatchingTexts)
{
    struct Case
    {
        std::string pattern;
        std::string data;
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"ping", "pinging", true},
        {"ping", "pong", false},
        {"^ping$", "pinging", false},
        {"^ping$", "ping", true},
        {"(", "(", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pattern + " " + c.data);
        WithConfig("OrvVdiTxDataFilter = " + c.pattern + "\n", [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            const int app = f.ConnectApp();
            f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
            f.AppSends(app, SendText(3, "\"" + c.data + "\""));
            f.AppSends(app, SendText(4, "\"after\""));
            checks.Expect(TestSupport::WaitUntil([&] {
                              const auto r = f.DesktopReceived();
                              return !r.empty() && r.back() == "Data 4 after";
                          }),
                          "later text flows");
            checks.ExpectEq(CountEntries(f.log.lines, "TX filer drop data, len " + std::to_string(c.data.size())),
                            std::size_t(c.dropped ? 1 : 0), "drop line");
            checks.ExpectEq(CountEntries(f.log.lines, "Data 3"), std::size_t(0), "no stray text");
            const auto received = f.DesktopReceived();
            checks.ExpectEq(std::count(received.begin(), received.end(), "Data 3 " + c.data), c.dropped ? 0L : 1L,
                            "record in " + testing::PrintToString(received));
            checks.ExpectEq(CountEntries(f.app.journal, "\"error\""), std::size_t(0), "no error message");
            if (c.pattern == "(")
                checks.Expect(WaitEntry(f.log.lines, "TX filter '(' is not a valid expression") >= 0, "refused");
        });
    }
}

// A "send" the channel cannot take is answered with one "error" that
// carries the send's id; the text is not sent later.
TEST(ManagerTests, SendWhileTheChannelIsDownIsAnsweredWithAnError)
{
    WithConfig("", [](ChildChecks& checks) {
        ManagerFixture f;
        const int app = f.ConnectApp();
        f.AppSends(app, SendText(9, "\"lost\""));
        checks.Expect(f.WaitAppMessages(app, 1), "error message");
        checks.ExpectEq(Contents(f, app).at(0),
                        std::string(R"({"type":"error","name":"bad_state_for_send","info":"bad state for send","id_orig":9})"),
                        "error");
        checks.Expect(WaitEntry(f.log.lines, "Can't send 'OrvaneVdi::VirtChTunnel::Data': transp is not connected") >= 0,
                      "leg warning");
        f.SetChannel(TranspState::Connected);
        checks.Expect(f.WaitAppMessages(app, 2), "state");
        checks.ExpectEq(f.DesktopReceived(), std::vector<std::string>{"Status 1 0x0"}, "nothing resent");
    });
}

// While the channel is up but the other side's application is not there,
// sends are held in order and go out once the other side reports it; sends
// held when the channel goes are each answered "error", and nothing of them
// goes out later.
TEST(ManagerTests, SendsWaitForTheRemoteApplication)
{
    struct Case
    {
        std::string name;
        bool channelLost;  // else the other side's application connects
        std::vector<std::string> desktop;
        std::size_t errors;
    };
    const std::vector<Case> cases = {
        {"the remote application connects", false, {"Status 1 0x0", "Data 1 one", "Data 2 two", "Data 3 three"}, 0},
        {"the channel goes", true, {"Status 1 0x0", "Status 1 0x0"}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig("OrvVdiDiscDelayMs = 0\n", [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            const int app = f.ConnectApp();
            f.AppSends(app, SendText(1, "\"one\""));
            f.AppSends(app, SendText(2, "\"two\""));
            checks.Expect(WaitEntry(f.log.lines, "Send 2 held until the remote application connects") >= 0, "held");
            checks.ExpectEq(f.DesktopReceived(), std::vector<std::string>{"Status 1 0x0"}, "nothing sent yet");
            if (c.channelLost)
            {
                f.SetChannel(TranspState::Disconnected);
                f.SetChannel(TranspState::Connected);
            }
            f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
            f.AppSends(app, SendText(3, "\"three\""));
            std::vector<std::string> expected = c.desktop;
            if (c.channelLost) expected.push_back("Data 3 three");
            checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopReceived() == expected; }),
                          "desktop got " + testing::PrintToString(f.DesktopReceived()));
            std::vector<std::int64_t> failed;
            const auto readErrors = [&] {
                failed = f.AnsweredIds(app);
                return failed.size() >= c.errors;
            };
            // The answers cross the application's WebSocket on their own time.
            checks.Expect(TestSupport::WaitUntil(readErrors), "the answers arrive");
            checks.ExpectEq(failed.size(), c.errors, "errors");
            if (c.channelLost) checks.ExpectEq(failed, std::vector<std::int64_t>{1, 2}, "each held send, in order");
        });
    }
}

// Data from the desktop while no application is connected is dropped with
// a warning; it is not kept for a later client.
TEST(ManagerTests, DataWithoutApplicationIsDropped)
{
    WithConfig("", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        f.FromDesktop(f.desktop->Frame(MakeRecord(1, "nobody")));
        checks.Expect(WaitEntry(f.log.lines, "Data is dropped, WebSocket is not connected") >= 0, "dropped");
        const int app = f.ConnectApp();
        f.FromDesktop(f.desktop->Frame(MakeRecord(2, "somebody")));
        checks.Expect(f.WaitAppMessages(app, 2), "state and recv");
        checks.ExpectEq(Contents(f, app).at(1), std::string(R"({"type":"recv","data":"somebody","id_orig":2})"),
                        "only the later record");
    });
}

// A factory that makes no transport leaves a leg that never sends: each
// "send" is answered with an error, and nothing ends the host.
TEST(ManagerTests, WithoutTransportEverySendFails)
{
    WithConfig("", [](ChildChecks& checks) {
        ManagerFixture f(false, boost::none, false);
        checks.Expect(WaitEntry(f.log.lines, "VDI is not detected, transp 0x0") >= 0, "no VDI, no transport");
        const int app = f.ConnectApp();
        f.AppSends(app, SendText(4, "\"x\""));
        checks.Expect(f.WaitAppMessages(app, 1), "answer");
        checks.ExpectEq(std::string(f.AppMessages(app).at(0).at("name").as_string()), std::string("bad_state_for_send"),
                        "error");
        checks.Expect(WaitEntry(f.log.lines, "Can't send 'OrvaneVdi::VirtChTunnel::Data': no transp") >= 0, "reason");
    });
}

// The grace window: a short loss shows as resuming, never as a loss; a loss
// that lasts is reported when the window ends; without a delay at once. A
// fatal error after a loss is reported at once, and inside an open window it
// closes the window at once (the long window is far longer than any wait
// here). While the window is open the application keeps hearing the remote
// application as it was; a channel back inside the window brings that back,
// a loss that lasts does not. The owner hears of every loss, in order.
TEST(ManagerTests, GraceWindowHidesAShortLossOfTheChannel)
{
    struct Case
    {
        std::string ini;
        bool remoteApp;  // the desktop reports its application before the changes
        std::vector<TranspState> channel;  // after it came up
        std::vector<std::string> states;
        std::vector<std::string> owner;
    };
    const std::vector<Case> cases = {
        {"OrvVdiDiscDelayMs = 600000\n",
         false,
         {TranspState::Disconnected, TranspState::Connected},
         {c_stateUp, c_stateResuming, c_stateUp},
         {"event VdiDisc", "text VDI connected: false"}},
        {"OrvVdiDiscDelayMs = 100\n", false, {TranspState::Disconnected}, {c_stateUp, c_stateResuming, c_stateDown}, {}},
        {"OrvVdiDiscDelayMs = 0\n",
         false,
         {TranspState::Disconnected, TranspState::FatalError},
         {c_stateUp, c_stateDown, c_stateDown},
         {"event VdiDisc", "event VdiFatalErr"}},
        {"OrvVdiDiscDelayMs = 600000\n",
         false,
         {TranspState::Disconnected, TranspState::FatalError},
         {c_stateUp, c_stateResuming, c_stateDown},
         {"event VdiDisc", "event VdiFatalErr"}},
        {"OrvVdiDiscDelayMs = 600000\n",
         true,
         {TranspState::Disconnected, TranspState::Connected, TranspState::Disconnected, TranspState::Connected},
         {c_stateUp, c_stateUpRemote, c_stateResumingRemote, c_stateUpRemote, c_stateResumingRemote, c_stateUpRemote},
         {"event VdiDisc", "text VDI connected: true", "event VdiDisc", "text VDI connected: true"}},
        {"OrvVdiDiscDelayMs = 100\n",
         true,
         {TranspState::Disconnected},
         {c_stateUp, c_stateUpRemote, c_stateResumingRemote, c_stateDown},
         {"event VdiDisc"}},
        {"OrvVdiDiscDelayMs = 600000\n",
         true,
         {TranspState::Disconnected, TranspState::FatalError},
         {c_stateUp, c_stateUpRemote, c_stateResumingRemote, c_stateDown},
         {"event VdiDisc", "event VdiFatalErr"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ini + (c.remoteApp ? " remote application" : ""));
        WithConfig(c.ini, [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            const int app = f.ConnectApp();
            checks.Expect(f.WaitAppMessages(app, 1), "state");
            if (c.remoteApp)
            {
                f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
                checks.Expect(f.WaitAppMessages(app, 2), "remote state");
            }
            for (const TranspState& state : c.channel) f.SetChannel(state);
            checks.Expect(f.WaitAppMessages(app, c.states.size()), "states");
            checks.ExpectEq(Contents(f, app), c.states, "states");
            int at = 0;
            for (const std::string& entry : c.owner)
            {
                at = WaitEntry(f.owner, entry, std::size_t(at));
                checks.Expect(at >= 0, entry);
                if (at < 0) break;
            }
        });
    }
}

// The desktop's RemoteSideStatus sets "remote_connected"; the desktop hears
// of the application's coming and going while the channel is up.
TEST(ManagerTests, RemoteStatusTravelsBothWays)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 0\n", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        checks.Expect(f.WaitAppMessages(app, 1), "state");
        f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
        f.FromDesktop(f.desktop->Frame(MakeStatus(false)));
        checks.Expect(f.WaitAppMessages(app, 3), "states");
        checks.ExpectEq(Contents(f, app).at(1),
                        std::string(R"({"type":"transport_state","connected":true,"remote_connected":true})"), "up");
        checks.ExpectEq(Contents(f, app).at(2), c_stateUp, "down");

        f.app.Drop(app);
        checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopReceived().size() >= 3; }), "loss told");
        checks.ExpectEq(f.DesktopReceived(), std::vector<std::string>{"Status 1 0x0", "Status 0 0x0", "Status 0 0x0"}, "statuses");
    });
}

// Bad input from the local application never stops the other messages: each
// unreadable text is logged and reported, the first of a connection is
// answered with one "error" without "id_orig", and a new connection gets a
// new answer.
TEST(ManagerTests, UnreadableTextsAreAnsweredOncePerConnection)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 0\n", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        const std::vector<std::string> bad = {
            "{",
            "[1,2]",
            R"({"ver":"1.1","type":"send","id":1})",
            R"({"ver":"1.1","type":"send","id":"1","data":"x"})",
            R"({"ver":"2.0","type":"send","id":1,"data":"x"})",
            R"({"ver":"1.1","type":"recv","id":1,"data":"x","id_orig":1})",
            R"({"ver":"1.1","type":"send","id":99999999999999999999,"data":"x"})",
            std::string(600, '[') + std::string(600, ']'),
        };
        f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
        for (const std::string& text : bad) f.AppSends(app, text);
        f.AppSends(app, SendText(2, "\"good\""));
        checks.Expect(TestSupport::WaitUntil([&] {
                          const auto r = f.DesktopReceived();
                          return !r.empty() && r.back() == "Data 2 good";
                      }),
                      "the good text flows");
        // The answers travel to the application on its one ordered
        // connection: once a record sent after them arrives, all have.
        f.FromDesktop(f.desktop->Frame(MakeRecord(3, "after")));
        checks.Expect(TestSupport::WaitUntil([&] {
                          for (const auto& m : f.AppMessages(app))
                              if (m.at("type") == "recv") return true;
                          return false;
                      }),
                      "a record after the answers arrives");
        checks.ExpectEq(CountEntries(f.log.lines, "WsLeg|Warning|Failed to parse msg:"), bad.size(), "each logged");
        checks.ExpectEq(CountEntries(f.log.lines, "T|Warning|WS protocol error: Failed to parse msg:"), bad.size(), "each reported");
        const auto messages = f.AppMessages(app);
        std::size_t errors = 0;
        for (const auto& m : messages)
        {
            if (m.at("type") != "error") continue;
            ++errors;
            checks.ExpectEq(std::string(m.at("name").as_string()), std::string("bad_msg_format"), "name");
            checks.Expect(!m.contains("id_orig"), "no id_orig");
        }
        checks.ExpectEq(errors, std::size_t(1), "one error message");

        const int again = f.ConnectApp();
        f.AppSends(again, "not json");
        checks.Expect(TestSupport::WaitUntil([&] {
                          for (const auto& m : f.AppMessages(again))
                              if (m.at("type") == "error") return true;
                          return false;
                      }),
                      "a new connection gets a new answer");
    });
}

// Bad input from the desktop never stops the other records: a packet that
// does not parse, a packet with the wrong request flag, a compressed text
// that is not zlib and one that inflates past the bridge's bound are each logged and dropped, and the good packet
// behind them in the same delivery still arrives.
TEST(ManagerTests, BadPacketsFromTheDesktopAreDroppedAndTheRestFlows)
{
    WithConfig("", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        checks.Expect(f.WaitAppMessages(app, 1), "state");

        OrvaneVdi::VirtChTunnel::Data notZlib;
        notZlib.m_id = 1;
        notZlib.m_binData = Utils::ByteArray(std::string("not a zlib stream"));
        const std::string zeros(40u * 1024u * 1024u, '\0');
        const auto bomb = MakeRecord(2, zeros, true);
        BridgeTest::DesktopPeer sameSide(false, f.log.Node());   // writes requests, as the plug-in does
        const Utils::ByteArray wrongFlag = sameSide.Frame(MakeRecord(3, "request"));

        Utils::ByteArray bytes;
        for (const Utils::ByteArray& p : {f.desktop->Frame(notZlib), f.desktop->Frame(bomb), wrongFlag,
                                          f.desktop->Frame(MakeRecord(4, "good"))})
            bytes.Append(p.Data(), p.Size(), true);
        f.FromDesktop(bytes);

        checks.Expect(f.WaitAppMessages(app, 2), "the good record arrives");
        checks.ExpectEq(Contents(f, app).at(1), std::string(R"({"type":"recv","data":"good","id_orig":4})"), "recv");
        checks.ExpectEq(CountEntries(f.log.lines, "Can't parse MB proto packet, exception: "), std::size_t(3),
                        "each failure logged once");
    });
}

// The status marker on the plug-in side: the extended-context notice once
// per connection, the switch to debug mode once in the leg's life; the
// record itself still reaches the manager.
TEST(ManagerTests, StatusMarkerIsReadOnThePluginSide)
{
    WithConfig("", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        for (int i = 0; i < 2; ++i)
        {
            f.FromDesktop(f.desktop->Frame(MakeStatus(true), MbProtocol::ContextId(0xA2000002u)));
            f.FromDesktop(f.desktop->Frame(MakeStatus(true), MbProtocol::ContextId(0xA2000001u)));
            f.FromDesktop(f.desktop->Frame(MakeStatus(true), MbProtocol::ContextId(0x12000003)));
        }
        f.SetChannel(TranspState::Disconnected);
        f.SetChannel(TranspState::Connected);
        f.FromDesktop(f.desktop->Frame(MakeStatus(true), MbProtocol::ContextId(0xA2000003u)));
        checks.Expect(f.WaitAppMessages(app, 9), "every status reported");
        checks.ExpectEq(CountEntries(f.log.lines, "extended version is enabled: client recv context magic"),
                        std::size_t(2), "notice per connection");
        checks.ExpectEq(CountEntries(f.log.lines, "|EnableLogDebugMode"), std::size_t(1), "one switch");
    });
}

// The desktop side reports the detected VDI in "status" before
// "transport_state", and marks its first RemoteSideStatus of a connection.
TEST(ManagerTests, DesktopSideSendsStatusAndMarksItsFirstRemoteStatus)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 0\n", [](ChildChecks& checks) {
        VdiCommon::VdiInfo vdi;
        vdi.kind = ZandorAppSetup::VdiMode::VMware;
        vdi.version = L"8.12";
        vdi.extra = L"abc";
        ManagerFixture f(true, vdi);
        checks.Expect(WaitEntry(f.log.lines, "VDI info: VMware ver. 8.12 'abc'") >= 0, "info line");
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        checks.Expect(f.WaitAppMessages(app, 2), "status and state");
        checks.ExpectEq(Contents(f, app).at(0),
                        std::string(R"({"type":"status","vdi_detected":true,"vdi_info":"abc","vdi_kind":"VMware"})"),
                        "status");
        checks.ExpectEq(Contents(f, app).at(1), c_stateUp, "state");
        f.app.Drop(app);
        checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopReceived().size() >= 3; }), "statuses");
        checks.ExpectEq(f.DesktopReceived(), std::vector<std::string>{"Status 1 0xa2000000", "Status 0 0x0", "Status 0 0x0"}, "marker");
    });
}

// "request_info" is answered with the VDI's text and the platform's four
// texts; "request_exit" ends the manager's thread.
TEST(ManagerTests, RequestInfoAndRequestExit)
{
    WithConfig("", [](ChildChecks& checks) {
        ManagerFixture f;
        const int app = f.ConnectApp();
        f.AppSends(app, R"({"ver":"1.1","type":"request_info","id":1})");
        checks.Expect(f.WaitAppMessages(app, 1), "response");
        const boost::json::object info = f.AppMessages(app).at(0);
        checks.ExpectEq(std::string(info.at("type").as_string()), std::string("response_info"), "type");
        checks.ExpectEq(std::string(info.at("vdi_info").as_string()), std::string(), "no VDI");
        checks.ExpectEq(std::string(info.at("os_kind").as_string()), std::string("Linux"), "os kind");
        checks.Expect(!info.at("cpu_arch").as_string().empty(), "architecture");

        f.AppSends(app, R"({"ver":"1.1","type":"request_exit","id":2,"reason":"bye"})");
        checks.Expect(WaitEntry(f.log.lines, "request MsgThread exit") >= 0, "exit line");
        checks.Expect(TestSupport::WaitUntil([&] { return !f.host.Thread().IsRunning(); }), "thread ended");
        checks.Expect(WaitEntry(f.log.lines, "T|Info|VDI leg: stats") >= 0, "destroyed on its thread");
    });
}
