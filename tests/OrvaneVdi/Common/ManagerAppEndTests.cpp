// The local application's connection ends while the bridge holds what it
// sent: the bridge hears of the end even while its reading from the
// application waits, and each "send" it read and never passed on is answered
// with an "error" that carries its id while the connection or the
// reconnection window can carry it, or else counted and logged with the ids.

#include "ManagerFixture.h"
#include "RawClient.h"

#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace
{
    using namespace BridgeTest;
    using MediaBridgeControl::TranspState;
    using TestSupport::ChildChecks;

    bool Contains(const std::vector<std::string>& entries, const std::string& entry)
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    // The application sends ids first..last and the bridge's WebSocket has
    // read them all.
    void AppSendsRead(ManagerFixture& f, ChildChecks& checks, int app, std::int64_t first, std::int64_t last)
    {
        const std::int64_t before = TextsRead();
        for (std::int64_t id = first; id <= last; ++id) f.AppSends(app, SendText(id, "\"s\""));
        checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() - before >= last - first + 1; }), "read");
    }
}

// The application stops reading, the desktop's burst fills the WebSocket's
// room and the leg's queue, so the leg stops reading from the application;
// the application's sends wait in the WebSocket behind that pause when its
// connection is reset. The failure reaches the bridge all the same: the held
// sends are answered with their ids into the window that opens, which nobody
// comes back to within its time, so it drops them with what else it holds;
// the desktop hears that the application left once the window has passed,
// and both directions work again with the next connection.
TEST(ManagerAppEndTests, ConnectionResetWhileItsReadingWaitsReachesTheBridge)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 300\n", [](ChildChecks& checks) {
        ManagerFixture f;
        f.SetChannel(TranspState::Connected);
        WsTest::RawClient app(f.port);
        checks.Expect(app.Handshake(), "handshake");
        checks.Expect(WaitEntry(f.log.lines, "WsState: Connected") >= 0, "connected");
        f.FromDesktop(f.desktop->Frame(MakeStatus(true)));

        // One delivery: each of its records reaches the leg before the
        // channel can be paused.
        constexpr std::int64_t c_records = 200;
        const std::string noise = Noise(128 * 1024);
        Utils::ByteArray burst(std::size_t(c_records) * (noise.size() + 1024));
        for (std::int64_t id = 0; id < c_records; ++id)
            burst.Append(f.desktop->Frame(MakeRecord(id, std::to_string(id) + " " + noise)), true);
        f.FromDesktop(burst);
        bool paused = false;
        f.Run([&] { paused = f.transp->paused; });
        checks.Expect(paused, "the texts for the application back up");

        const std::int64_t before = TextsRead();
        for (std::int64_t id = 1; id <= 3; ++id)
        {
            const std::string text = SendText(id, "\"held\"");
            app.Write(WsTest::ClientFrame(1, text.size(), text));
        }
        checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() - before >= 3; }), "the sends are read");
        app.Reset();

        checks.Expect(WaitEntry(f.log.lines, "Client error: ") >= 0, "the failure reaches the bridge");
        checks.Expect(WaitEntry(f.log.lines, "refused with an error for the application: 1, 2, 3") >= 0,
                      "the held sends, answered into the window");
        checks.Expect(WaitEntry(f.log.lines, "Buffered texts are dropped: ") >= 0, "dropped with the window");
        checks.Expect(WaitEntry(f.log.lines, "the sends they answer lost unanswered: 1, 2, 3") >= 0,
                      "the answers that reached nobody, named");
        checks.Expect(TestSupport::WaitUntil([&] { return Contains(f.DesktopReceived(), "Status 0 0x0"); }),
                      "the desktop hears that the application left");

        const int next = f.ConnectApp();
        checks.Expect(next >= 0, "the next application connects");
        f.FromDesktop(f.desktop->Frame(MakeRecord(1000, "after")));
        checks.Expect(TestSupport::WaitUntil([&] {
                          for (const boost::json::object& m : f.AppMessages(next))
                              if (m.at("type") == "recv" && m.at("id_orig") == 1000) return true;
                          return false;
                      }),
                      "the desktop reaches it");
        f.AppSends(next, SendText(7, "\"back\""));
        checks.Expect(TestSupport::WaitUntil([&] { return Contains(f.DesktopReceived(), "Data 7 back"); }),
                      "it reaches the desktop");
    });
}

// The channel takes nothing, so the manager holds the first send and stops
// reading; the next three wait in the WebSocket. When their connection goes,
// their answers reach the application while something can carry them: a
// newer connection replacing it, or the reconnection window, which hands them
// to the application that comes back; a connection that ended without a
// window cannot, and they are logged with their ids. The send the manager
// held reaches the desktop once the channel has room.
TEST(ManagerAppEndTests, SendsHeldInAConnectionThatGoesAreAnsweredOrLogged)
{
    enum class End
    {
        replaced,
        backWithinTheWindow,
        noWindow,
    };
    struct Case
    {
        std::string name;
        std::string ini;
        End end;
    };
    const std::vector<Case> cases = {
        {"replaced by a newer connection", "", End::replaced},
        {"ended, the application back within the window", "OrvVdiJsReconnIntervalMs = 60000\n",
         End::backWithinTheWindow},
        {"ended without a window", "OrvVdiJsReconnIntervalMs = 0\n", End::noWindow},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig(c.ini, [&](ChildChecks& checks) {
            ManagerFixture f;
            const int app = f.UpWithRemoteApp(checks);
            f.Run([&] { f.transp->Resize(0); });
            AppSendsRead(f, checks, app, 1, 4);
            if (c.end == End::noWindow)
            {
                f.app.Drop(app);
                checks.Expect(WaitEntry(f.log.lines, "lost unanswered: 2, 3, 4") >= 0, "logged with the ids");
            }
            else
            {
                int answered = -1;
                if (c.end == End::replaced)
                {
                    answered = app;
                    const int newer = f.app.Connect(f.port);
                    checks.Expect(TestSupport::WaitUntil([&] { return f.AnsweredIds(app).size() >= 3; }), "answers");
                    checks.ExpectEq(f.AnsweredIds(newer), std::vector<std::int64_t>{}, "nothing for the newer one");
                }
                else
                {
                    f.app.Drop(app);
                    checks.Expect(WaitEntry(f.log.lines, "Client error: ") >= 0, "the end heard");
                    answered = f.app.Connect(f.port);
                    checks.Expect(TestSupport::WaitUntil([&] { return f.AnsweredIds(answered).size() >= 3; }),
                                  "answers for the one that comes back");
                }
                checks.ExpectEq(f.AnsweredIds(answered), std::vector<std::int64_t>{2, 3, 4}, "each once, in order");
                checks.Expect(WaitEntry(f.log.lines, "refused with an error for the application: 2, 3, 4") >= 0,
                              "logged");
            }
            f.Run([&] { f.transp->Resize(std::size_t(-1)); });
            checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopDataIds() == std::vector<std::int64_t>{1}; }),
                          "the held one goes");
        });
    }
}

// The manager goes while sends wait for the receive delay: each is answered
// while the application is connected, or logged with its id once it is gone.
// (Sends held in the WebSocket behind a full channel: ManagerSessionLossTests.)
TEST(ManagerAppEndTests, SendsHeldForTheReceiveDelayWhenTheManagerGoesAreAnsweredOrLogged)
{
    struct Case
    {
        std::string name;
        std::string ini;
        bool appGone;
    };
    const std::vector<Case> cases = {
        {"the application there", "OrvVdiWsRxDelayMs = 60000\n", false},
        {"the application gone", "OrvVdiWsRxDelayMs = 60000\nOrvVdiJsReconnIntervalMs = 0\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig(c.ini, [&](ChildChecks& checks) {
            ManagerFixture f;
            const int app = f.UpWithRemoteApp(checks);
            AppSendsRead(f, checks, app, 1, 3);
            if (c.appGone)
            {
                f.app.Drop(app);
                checks.Expect(WaitEntry(f.log.lines, "WsState: Disconnected") >= 0, "gone");
            }
            f.DestroyManager();
            if (c.appGone)
            {
                checks.Expect(WaitEntry(f.log.lines, "lost unanswered: 1, 2, 3") >= 0, "logged with the ids");
                return;
            }
            checks.Expect(TestSupport::WaitUntil([&] { return f.AnsweredIds(app).size() >= 3; }), "answers");
            checks.ExpectEq(f.AnsweredIds(app), std::vector<std::int64_t>{1, 2, 3}, "each once, in order");
        });
    }
}

namespace
{
    // The ids named on every line that logs sends lost unanswered, in the
    // order logged.
    std::vector<std::int64_t> LostUnanswered(const TestSupport::Journal& journal)
    {
        const std::string mark = "lost unanswered: ";
        std::vector<std::int64_t> ids;
        for (const std::string& line : journal.Entries())
        {
            const std::size_t at = line.find(mark);
            if (at == std::string::npos) continue;
            std::istringstream list(line.substr(at + mark.size()));
            for (std::string id; std::getline(list, id, ',');) ids.push_back(std::stoll(id));
        }
        return ids;
    }
}

// The application reads nothing; the desktop's records fill its connection's
// room and one more waits in the bridge; the channel goes down, and the
// application's sends 1..3 are answered "error" behind the records. Then a
// newer connection replaces the application's. Until it is up, what the
// bridge gives waits for it, the answers included:
//  - the application connects again and reads: it gets the records the
//    replaced connection could not write, then those that waited, then the
//    answers, and nothing is dropped;
//  - a connection that never completes its handshake comes and ends first:
//    its failure opens the window, which takes what waited, and the
//    application that comes back within it gets the answers (and the bridge
//    hears that it is back: it heard of the loss when the newer connection
//    came);
//  - the same without a window: the answers are dropped, each with its id.
TEST(ManagerAppEndTests, WhatTheBridgeGivesWhileANewerConnectionComesUpWaitsForIt)
{
    enum class Newer
    {
        theApplication,
        aStrangerThenTheApplication,
        aStrangerWithoutWindow,
    };
    struct Case
    {
        std::string name;
        std::string ini;
        Newer newer;
    };
    const std::vector<Case> cases = {
        {"the application, reading", "", Newer::theApplication},
        {"a stranger, then the application within the window", "OrvVdiJsReconnIntervalMs = 60000\n",
         Newer::aStrangerThenTheApplication},
        {"a stranger, without a window", "OrvVdiJsReconnIntervalMs = 0\n", Newer::aStrangerWithoutWindow},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig(c.ini + "OrvVdiDiscDelayMs = 0\n", [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            WsTest::RawClient old(f.port);
            checks.Expect(old.Handshake(), "handshake");
            checks.Expect(WaitEntry(f.log.lines, "WsState: Connected") >= 0, "connected");
            f.FromDesktop(f.desktop->Frame(MakeStatus(true)));

            // A record a delivery, until one waits in the bridge.
            const std::string noise = Noise(256 * 1024);
            std::int64_t records = 0;
            while (records < 400 && CountEntries(f.log.lines, "Backlog towards the application: true") == 0)
                f.FromDesktop(f.desktop->Frame(MakeRecord(records++, noise)));
            checks.Expect(CountEntries(f.log.lines, "Backlog towards the application: true") == 1, "backlog");

            f.SetChannel(TranspState::Disconnected);
            for (std::int64_t id = 1; id <= 3; ++id)
            {
                const std::string text = SendText(id, "\"refused\"");
                old.Write(WsTest::ClientFrame(1, text.size(), text));
            }
            checks.Expect(TestSupport::WaitUntil([&] { return CountEntries(f.log.lines, "WsData: ") >= 3; }),
                          "the sends are read and answered");

            int back = -1;
            if (c.newer == Newer::theApplication)
            {
                back = f.ConnectApp();
            }
            else
            {
                {
                    WsTest::RawClient stranger(f.port);
                    checks.Expect(WaitEntry(f.log.lines, "Overlapping connection!") >= 0, "the stranger replaces it");
                    stranger.Reset();
                }
                checks.Expect(WaitEntry(f.log.lines, "Client error: ") >= 0, "the stranger's end");
                if (c.newer == Newer::aStrangerWithoutWindow)
                {
                    checks.Expect(TestSupport::WaitUntil([&] { return LostUnanswered(f.log.lines).size() >= 3; }),
                                  "the answers dropped");
                    checks.ExpectEq(LostUnanswered(f.log.lines), std::vector<std::int64_t>{1, 2, 3},
                                    "each named once, in\n" + Dump(f.log.lines));
                    return;
                }
                back = f.ConnectApp();
            }
            checks.Expect(back >= 0, "the application connects");
            checks.Expect(TestSupport::WaitUntil([&] { return f.AnsweredIds(back).size() >= 3; }),
                          "the answers in\n" + Dump(f.log.lines));
            checks.ExpectEq(f.AnsweredIds(back), std::vector<std::int64_t>{1, 2, 3}, "each once, in order");
            // The records it got: the last ones, in order, all ahead of the answers.
            std::vector<std::int64_t> got;
            bool answered = false;
            bool recordAfterAnswer = false;
            for (const boost::json::object& m : f.AppMessages(back))
            {
                if (m.at("type") == "error") answered = true;
                if (m.at("type") != "recv") continue;
                recordAfterAnswer = recordAfterAnswer || answered;
                got.push_back(m.at("id_orig").as_int64());
            }
            checks.Expect(!recordAfterAnswer, "the records first");
            checks.Expect(!got.empty() && got.back() == records - 1 &&
                              got.back() - got.front() + 1 == std::int64_t(got.size()),
                          "the last records, in order, each once");
            checks.ExpectEq(CountEntries(f.log.lines, "Sending in a wrong state"), std::size_t(0),
                            "nothing dropped in\n" + Dump(f.log.lines));
            checks.ExpectEq(LostUnanswered(f.log.lines), std::vector<std::int64_t>{}, "no send lost");
        });
    }
}

// Without a window, the application's connection ends while sends wait in
// the manager: one handed down and not yet written, one for the channel's
// room; those the connection still held are logged with their ids as it
// goes. Then the channel goes: the manager answers the held send, and the
// handed-down one once the transport reports it lost. No connection can
// carry those answers, and each of the sends is named once.
TEST(ManagerAppEndTests, AnswersWithNoConnectionToCarryThemNameTheirSends)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 0\nOrvVdiDiscDelayMs = 0\n", [](ChildChecks& checks) {
        ManagerFixture f;
        f.Run([&] { f.transp->reportsSendDone = true; });
        const int app = f.UpWithRemoteApp(checks);
        const std::size_t before = f.SentToChannel();
        AppSendsRead(f, checks, app, 1, 1);
        checks.Expect(TestSupport::WaitUntil([&] { return f.SentToChannel() == before + 1; }), "1 handed down");
        f.Run([&] { f.transp->Resize(f.transp->inFlight); });
        AppSendsRead(f, checks, app, 2, 5);

        f.app.Drop(app);
        checks.Expect(WaitEntry(f.log.lines, "lost unanswered: 3, 4, 5") >= 0, "what the connection held");
        f.SetChannel(TranspState::Disconnected);
        f.Run([&] { f.transp->SendDone(before, 1); });
        checks.Expect(TestSupport::WaitUntil([&] { return LostUnanswered(f.log.lines).size() >= 5; }),
                      "the answers dropped");
        std::vector<std::int64_t> named = LostUnanswered(f.log.lines);
        std::sort(named.begin(), named.end());
        checks.ExpectEq(named, std::vector<std::int64_t>{1, 2, 3, 4, 5}, "each named once, in\n" + Dump(f.log.lines));
    });
}
