// The bridge under bursts: a full channel or a full WebSocket is
// back-pressure on the other side, never a loss; every "send" reaches the
// desktop once, in order, or is answered with one "error"; sends held for
// an absent remote application are answered once the reconnection window
// has passed.

#include "ManagerFixture.h"

#include "NodePeer.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace
{
    using namespace BridgeTest;
    using MediaBridgeControl::TranspState;
    using TestSupport::ChildChecks;

    // Node's ws as the local application, connected, with the remote
    // application reported; its messages up to then are read.
    std::unique_ptr<WsTest::NodePeer> ConnectNodeApp(ManagerFixture& f, ChildChecks& checks)
    {
        auto app = std::make_unique<WsTest::NodePeer>(
            std::vector<std::string>{"client", "ws://127.0.0.1:" + std::to_string(f.port)});
        checks.Expect(!app->WaitEvent("open").empty(), "open");
        checks.Expect(!app->WaitEvent("message").empty(), "first state");
        f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
        checks.Expect(!app->WaitEvent("message").empty(), "remote application reported");
        return app;
    }
}

// A burst of sends while the channel's transport takes 10 at a time: the
// bridge stops reading the WebSocket (it reads one window and no more), and
// as room comes back everything reaches the desktop once, in order. If the
// channel goes instead, every send not yet written is answered with one
// "error" that carries its id: each send is delivered or answered, once.
TEST(ManagerFlowTests, BurstTowardsTheDesktopWaitsForTheChannelsRoom)
{
    constexpr std::int64_t c_burst = 2000;
    for (const bool channelLost : {false, true})
    {
        SCOPED_TRACE(channelLost ? "the channel goes" : "room comes back");
        WithConfig("OrvVdiDiscDelayMs = 0\n", [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            auto app = ConnectNodeApp(f, checks);
            f.Run([&] {
                f.transp->window = 10;
                f.transp->inFlight = 0;
            });
            const std::size_t status = f.SentToChannel();
            const std::int64_t before = TextsRead();
            for (std::int64_t id = 0; id < c_burst; ++id)
                app->Command({{"cmd", "send"}, {"binary", false}, {"text", SendText(id, "\"d" + std::to_string(id) + "\"")}});
            for (std::int64_t id = 0; id < c_burst; ++id) app->WaitEvent("done");

            const auto window = std::int64_t(VdiCommon::RoadBounds::c_wsRecvWindow.items);
            checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() - before >= window; }), "a window read");
            checks.ExpectEq(f.SentToChannel(), status + 10, "the channel took its ten");
            checks.ExpectEq(TextsRead() - before, window, "no more read while the channel is full");

            std::vector<std::int64_t> expected(c_burst);
            for (std::int64_t id = 0; id < c_burst; ++id) expected[std::size_t(id)] = id;
            if (!channelLost)
            {
                checks.Expect(TestSupport::WaitUntil([&] {
                                  f.Run([&] { f.transp->Drain(); });
                                  return f.SentToChannel() >= status + std::size_t(c_burst);
                              }),
                              "all sent");
                checks.ExpectEq(f.DesktopDataIds(), expected, "each once, in order");
                checks.ExpectEq(TextsRead() - before, c_burst, "all read");
                return;
            }
            f.SetChannel(TranspState::Disconnected);
            std::vector<std::int64_t> answered;
            while (answered.size() + 10 < std::size_t(c_burst))
            {
                const boost::json::object msg = app->WaitEvent("message");
                if (msg.empty()) break;
                const boost::json::value v = boost::json::parse(msg.at("text").as_string());
                if (v.at("type") == "error") answered.push_back(v.at("id_orig").as_int64());
            }
            std::vector<std::int64_t> all = f.DesktopDataIds();
            checks.ExpectEq(all.size(), std::size_t(10), "ten reached the desktop");
            all.insert(all.end(), answered.begin(), answered.end());
            checks.ExpectEq(all, expected, "the rest answered, each once, in order");
        });
    }
}

// A burst from the desktop while the local application does not read: once
// the WebSocket's send room is used up the bridge pauses the channel's
// transport instead of overfilling the send queue; the connection stays up,
// and when the application reads again every text reaches it once, in
// order, and the channel is resumed.
TEST(ManagerFlowTests, BurstTowardsTheApplicationPausesTheChannel)
{
    WithConfig("", [](ChildChecks& checks) {
        constexpr std::int64_t c_burst = 300;
        const std::string noise = BridgeTest::Noise(128 * 1024);
        ManagerFixture f;
        const int app = f.UpWithRemoteApp(checks);
        const std::size_t entries = f.app.journal.Size();
        f.app.PauseRecv(app, true);

        for (std::int64_t id = 0; id < c_burst; ++id)
            f.FromDesktop(f.desktop->Frame(MakeRecord(id, std::to_string(id) + " " + noise)));
        bool paused = false;
        std::size_t held = 0;
        f.Run([&] {
            paused = f.transp->paused;
            held = f.transp->held.size();
        });
        checks.Expect(paused, "the channel's transport is paused");
        checks.Expect(held > 0, "it holds what came after");

        f.app.PauseRecv(app, false);
        // 37.5 MiB of text through the WebSocket: a sanitizer build checks
        // every byte of it, several times slower.
        checks.Expect(f.app.journal.WaitForSize(entries + std::size_t(c_burst),
                                                TestSupport::kWaitLimit * ZevWebSock::tests::c_sanitizerSlowdown),
                      "all arrived");
        const std::vector<boost::json::object> messages = f.AppMessages(app);
        std::vector<std::int64_t> ids;
        for (std::size_t i = 2; i < messages.size(); ++i)
        {
            checks.ExpectEq(std::string(messages[i].at("type").as_string()), std::string("recv"), "recv");
            const std::int64_t id = messages[i].at("id_orig").as_int64();
            ids.push_back(id);
            checks.Expect(messages[i].at("data").as_string() == std::to_string(id) + " " + noise, "whole text");
        }
        std::vector<std::int64_t> expected(c_burst);
        for (std::int64_t id = 0; id < c_burst; ++id) expected[std::size_t(id)] = id;
        checks.ExpectEq(ids, expected, "each once, in order");
        f.Run([&] {
            paused = f.transp->paused;
            held = f.transp->held.size();
        });
        checks.Expect(!paused && held == 0, "the channel resumed");
        checks.ExpectEq(CountEntries(f.log.lines, "Client error"), std::size_t(0), "the connection stayed");
        checks.ExpectEq(CountEntries(f.app.journal, "error"), std::size_t(0), "no error at the application");
    });
}

// Sends held because the other side's application is not there are answered
// with "error" once the reconnection window has passed (at once without a
// window); a send after that application came goes out.
TEST(ManagerFlowTests, HeldSendsAreAnsweredAfterTheReconnectionWindow)
{
    struct Case
    {
        int windowMs;
        std::string line;
    };
    for (const Case& c : {Case{300, "Send 3 held for 300 ms, the remote application did not connect"},
                          Case{0, "Send 3 refused, the remote application is not connected"}})
    {
        SCOPED_TRACE(c.windowMs);
        WithConfig("OrvVdiJsReconnIntervalMs = " + std::to_string(c.windowMs) + "\n", [&](ChildChecks& checks) {
            ManagerFixture f;
            f.SetChannel(TranspState::Connected);
            const int app = f.ConnectApp();
            checks.Expect(f.WaitAppMessages(app, 1), "first state");
            const auto start = std::chrono::steady_clock::now();
            for (int id = 1; id <= 3; ++id) f.AppSends(app, SendText(id, "\"held\""));
            checks.Expect(f.WaitAppMessages(app, 4), "three answers");
            const auto waited = std::chrono::steady_clock::now() - start;
            checks.Expect(waited >= std::chrono::milliseconds(c.windowMs), "not before the window");
            checks.ExpectEq(f.AnsweredIds(app), std::vector<std::int64_t>{1, 2, 3}, "each once, in order");
            checks.Expect(WaitEntry(f.log.lines, c.line) >= 0, "logged");
            checks.ExpectEq(f.DesktopDataIds(), std::vector<std::int64_t>{}, "none sent");

            f.FromDesktop(f.desktop->Frame(MakeStatus(true)));
            f.AppSends(app, SendText(4, "\"goes\""));
            checks.Expect(TestSupport::WaitUntil([&] { return f.DesktopDataIds() == std::vector<std::int64_t>{4}; }),
                          "a later send goes");
        });
    }
}
