// Sends that the bridge cannot deliver any more are answered: a record the
// channel's transport reports lost with its session is answered with one
// "error" that carries its id, a record it reports written is not, and the
// sends still waiting when the manager is torn down are answered before it
// goes; those answers reach the application even beyond the room of its
// connection.

#include "ManagerFixture.h"

#include "Support/WaitUntil.h"
#include "VdiCommon/RoadBounds.h"

#include <gtest/gtest.h>

namespace ManagerSessionLoss
{
    using namespace BridgeTest;
    using MediaBridgeControl::TranspState;
    using TestSupport::ChildChecks;

    // The channel is up over a transport that accounts for what it was
    // handed, the application is connected and the remote one reported; the
    // application's number.
    int UpWithAccountedSends(ManagerFixture& f, ChildChecks& checks)
    {
        f.Run([&] { f.transp->reportsSendDone = true; });
        return f.UpWithRemoteApp(checks);
    }

    // The application sends ids first..last, and the manager hands them all
    // down after the `before` records handed down so far. The application's
    // client sends within its room: a group at a time, each handed down
    // before the next.
    void HandDownSends(ManagerFixture& f, ChildChecks& checks, int app, std::int64_t first, std::int64_t last,
                       std::size_t before)
    {
        const std::int64_t group = std::int64_t(ZevWebSock::WebSockLimits().sendRoom.items / 2);
        for (std::int64_t from = first; from <= last; from += group)
        {
            const std::int64_t to = std::min(last, from + group - 1);
            for (std::int64_t id = from; id <= to; ++id) f.AppSends(app, SendText(id, "\"d\""));
            const std::size_t handed = before + std::size_t(to - first + 1);
            checks.Expect(TestSupport::WaitUntil([&] { return f.SentToChannel() == handed; }), "handed down");
        }
    }

// The transport accounts for the records handed to it in order: those it
// wrote are not answered, each one lost is answered once with its id, and
// the status records among them are skipped; at teardown it accounts at
// once for those it still holds.
TEST(ManagerSessionLossTests, RecordsLostWithTheSessionAreAnsweredWithTheirIds)
{
    WithConfig("OrvVdiDiscDelayMs = 0\n", [](ChildChecks& checks) {
        ManagerFixture f;
        const int app = UpWithAccountedSends(f, checks);
        const std::size_t before = f.SentToChannel();  // the status records so far
        HandDownSends(f, checks, app, 1, 6, before);

        // Status records and sends 1 and 2 written, 3 and 4 lost, 5 written, 6 lost.
        f.Run([&] {
            f.transp->SendDone(before + 2, 2);
            f.transp->SendDone(1, 1);
        });
        checks.Expect(f.WaitAppMessages(app, 5), "three answers");
        checks.ExpectEq(f.AnsweredIds(app), std::vector<std::int64_t>{3, 4, 6}, "each lost one once, in order");
        checks.ExpectEq(CountEntries(f.log.lines, "lost with the channel's session"), std::size_t(3), "logged");

        // Torn down with 7 and 8 handed down and not accounted for: the
        // transport accounts for them at once (7 written, 8 lost).
        HandDownSends(f, checks, app, 7, 8, before + 6);
        f.Run([&] {
            BridgeTest::FakeTransp* transp = f.transp;
            transp->onAbandon = [transp] { transp->SendDone(1, 1); };
        });
        f.DestroyManager();
        checks.Expect(f.WaitAppMessages(app, 6), "the answer at teardown");
        checks.ExpectEq(f.AnsweredIds(app), std::vector<std::int64_t>{3, 4, 6, 8}, "the lost one answered");
    });
}

// Sends still waiting in the manager when it is torn down (held for the
// remote application, or for the channel's room) are each answered with one
// "error" carrying its id, while the local application is still connected.
// (A full channel stops the manager's taking of sends after the first: the
// others were read and wait in the WebSocket, and are answered as well.)
TEST(ManagerSessionLossTests, SendsQueuedAtTeardownAreAnswered)
{
    struct Case
    {
        std::string name;
        bool remoteThere;  // false: held for the remote application; true: the channel has no room
    };
    for (const Case& c : {Case{"held for the remote application", false}, Case{"waiting for room", true}})
    {
        SCOPED_TRACE(c.name);
        WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            const int app = f.ConnectApp();
            checks.Expect(f.WaitAppMessages(app, 1), "first state");
            if (c.remoteThere)
            {
                f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
                checks.Expect(f.WaitAppMessages(app, 2), "remote application reported");
                f.Run([&] { f.transp->window = 0; });
            }
            const std::size_t messages = f.AppMessages(app).size();
            const std::int64_t read = TextsRead();
            for (int id = 1; id <= 3; ++id) f.AppSends(app, SendText(id, "\"queued\""));
            const std::size_t expected = c.remoteThere ? 1 : 3;
            checks.Expect(TestSupport::WaitUntil([&] { return CountEntries(f.log.lines, "WsData: ") >= expected; }),
                          "taken");
            checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() - read >= 3; }), "all read");
            f.DestroyManager();
            const std::size_t taken = CountEntries(f.log.lines, "WsData: ");
            checks.Expect(WaitEntry(f.log.lines, "Sends dropped unsent: " + std::to_string(taken)) >= 0, "counted");
            checks.Expect(f.WaitAppMessages(app, messages + 3), "answers");
            checks.ExpectEq(f.AnsweredIds(app), std::vector<std::int64_t>{1, 2, 3}, "each once, in order");
        });
    }
}

// At teardown the transport reports every record it still holds lost: the
// answers, many times the room of the application's connection, are all
// handed to it and reach the application, each once, in order.
TEST(ManagerSessionLossTests, TeardownAnswersBeyondTheConnectionsRoomAllReachTheApplication)
{
    WithConfig("OrvVdiDiscDelayMs = 0\n", [](ChildChecks& checks) {
        ManagerFixture f;
        const int app = UpWithAccountedSends(f, checks);
        const std::size_t status = f.SentToChannel();  // the status records so far
        const std::size_t count = 4 * VdiCommon::RoadBounds::c_wsSendRoom.items;
        HandDownSends(f, checks, app, 1, std::int64_t(count), status);
        f.Run([&] {
            BridgeTest::FakeTransp* transp = f.transp;
            transp->onAbandon = [transp, status, count] { transp->SendDone(status, count); };
        });
        const std::size_t messages = f.AppMessages(app).size();
        f.DestroyManager();
        checks.Expect(f.WaitAppMessages(app, messages + count), "every answer");
        std::vector<std::int64_t> ids(count);
        for (std::size_t i = 0; i < count; ++i) ids[i] = std::int64_t(i + 1);
        checks.ExpectEq(f.AnsweredIds(app), ids, "each once, in order");
    });
}
}
