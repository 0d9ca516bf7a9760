// Sends that the bridge cannot deliver any more are answered: a record the
// channel's transport reports lost with its session is answered with one
// "error" that carries its id, a record it reports written is not, and the
// sends still waiting when the manager is torn down are answered before it
// goes.

#include "ManagerFixture.h"

#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

namespace ManagerSessionLoss
{
    using namespace BridgeTest;
    using MediaBridgeControl::TranspState;
    using TestSupport::ChildChecks;

    std::vector<std::int64_t> ErrorIds(ManagerFixture& f, int app)
    {
        std::vector<std::int64_t> ids;
        for (const auto& m : f.AppMessages(app))
            if (m.at("type") == "error") ids.push_back(m.at("id_orig").as_int64());
        return ids;
    }

    std::size_t Sent(ManagerFixture& f)
    {
        std::size_t n = 0;
        f.Run([&] { n = f.transp->sent.size(); });
        return n;
    }

// The transport accounts for the records handed to it in order: those it
// wrote are not answered, each one lost is answered once with its id, and
// the status records among them are skipped; at teardown it accounts at
// once for those it still holds.
TEST(ManagerSessionLossTests, RecordsLostWithTheSessionAreAnsweredWithTheirIds)
{
    WithConfig("OrvVdiDiscDelayMs = 0\n", [](ChildChecks& checks) {
        ManagerFixture f;
        f.Run([&] { f.transp->reportsSendDone = true; });
        f.SetChannel(TranspState::Connected);
        const int app = f.ConnectApp();
        checks.Expect(f.WaitAppMessages(app, 1), "first state");
        f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
        checks.Expect(f.WaitAppMessages(app, 2), "remote application reported");
        const std::size_t before = Sent(f);  // the status records so far
        for (int id = 1; id <= 6; ++id) f.AppSends(app, SendText(id, "\"d\""));
        checks.Expect(TestSupport::WaitUntil([&] { return Sent(f) == before + 6; }), "six handed down");

        // Status records and sends 1 and 2 written, 3 and 4 lost, 5 written, 6 lost.
        f.Run([&] {
            f.transp->SendDone(before + 2, 2);
            f.transp->SendDone(1, 1);
        });
        checks.Expect(f.WaitAppMessages(app, 5), "three answers");
        checks.ExpectEq(ErrorIds(f, app), std::vector<std::int64_t>{3, 4, 6}, "each lost one once, in order");
        checks.ExpectEq(CountEntries(f.log.lines, "lost with the channel's session"), std::size_t(3), "logged");

        // Torn down with 7 and 8 handed down and not accounted for: the
        // transport accounts for them at once (7 written, 8 lost).
        for (int id = 7; id <= 8; ++id) f.AppSends(app, SendText(id, "\"d\""));
        checks.Expect(TestSupport::WaitUntil([&] { return Sent(f) == before + 8; }), "two more handed down");
        f.Run([&] {
            BridgeTest::FakeTransp* transp = f.transp;
            transp->onAbandon = [transp] { transp->SendDone(1, 1); };
        });
        f.DestroyManager();
        checks.Expect(f.WaitAppMessages(app, 6), "the answer at teardown");
        checks.ExpectEq(ErrorIds(f, app), std::vector<std::int64_t>{3, 4, 6, 8}, "the lost one answered");
    });
}

// Sends still waiting in the manager when it is torn down (held for the
// remote application, or for the channel's room) are each answered with one
// "error" carrying its id, while the local application is still connected.
// (A full channel stops the reading of sends: those it never read are not
// the manager's, and stay with the application's connection.)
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
            for (int id = 1; id <= 3; ++id) f.AppSends(app, SendText(id, "\"queued\""));
            const std::size_t expected = c.remoteThere ? 1 : 3;
            checks.Expect(TestSupport::WaitUntil([&] { return CountEntries(f.log.lines, "WsData: ") >= expected; }),
                          "taken");
            f.DestroyManager();
            const std::size_t taken = CountEntries(f.log.lines, "WsData: ");
            checks.Expect(WaitEntry(f.log.lines, "Sends dropped unsent: " + std::to_string(taken)) >= 0, "counted");
            checks.Expect(f.WaitAppMessages(app, messages + taken), "answers");
            std::vector<std::int64_t> ids(taken);
            for (std::size_t i = 0; i < taken; ++i) ids[i] = std::int64_t(i + 1);
            checks.ExpectEq(ErrorIds(f, app), ids, "each once, in order");
        });
    }
}
}
