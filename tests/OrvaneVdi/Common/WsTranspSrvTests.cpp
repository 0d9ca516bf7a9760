#include "SrvFixture.h"

#include "RawClient.h"
#include "ShortTimeout.h"

#include "AppUtils/AppConfig.h"
#include "AsioUtils/IoContextHost.h"
#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "Support/ConfigScenario.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevWebSock/details/DetailStats.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>

namespace
{
    using BridgeTest::AppClients;
    using BridgeTest::CountEntries;
    using BridgeTest::SrvFixture;
    using BridgeTest::TextsRead;
    using BridgeTest::WaitEntry;
    using BridgeTest::WithConfig;
    using OrvaneVdi::Common::IWsTransp;
    using TestSupport::ChildChecks;


    // The texts one client received, in order.
    std::vector<std::string> Received(const AppClients& clients, int client)
    {
        std::vector<std::string> res;
        const std::string prefix = std::to_string(client) + " text ";
        for (const std::string& e : clients.journal.Entries())
            if (e.rfind(prefix, 0) == 0) res.push_back(e.substr(prefix.size()));
        return res;
    }

    // Client 0 connects, then drops; the port.
    int ConnectAndDrop(SrvFixture& f, AppClients& app, ChildChecks& checks)
    {
        const int port = f.WaitListening();
        app.Connect(port);
        checks.Expect(WaitEntry(f.events, "state 1") >= 0, "connected");
        app.Drop(0);
        checks.Expect(WaitEntry(f.log.lines, "Client error: ") >= 0, "client error logged");
        return port;
    }

    // Waits until the server has logged `count` client errors.
    bool WaitClientErrors(SrvFixture& f, std::size_t count)
    {
        return TestSupport::WaitUntil([&] { return CountEntries(f.log.lines, "Client error: ") >= count; });
    }

    // The next `count` messages a raw client reads, as text.
    std::vector<std::string> ReadTexts(WsTest::RawClient& client, std::size_t count)
    {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < count; ++i) texts.push_back(client.ReadMessage().payload);
        return texts;
    }

    // Counters of every WebSocket of the process.
    std::int64_t Stat(std::int64_t ZevWebSock::details::DetailStats::*counter)
    {
        return (*ZevWebSock::details::DetStatsInstance().LockPtr()).*counter;
    }

    // The connections waiting in the accept queue of the socket that
    // listens on 127.0.0.1:port, or -1 when there is none.
    int AcceptBacklog(int port)
    {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        char local[16] = {};
        std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
        while (std::getline(table, line))
        {
            std::istringstream fields(line);
            std::string slot, address, remote, state, queues;
            fields >> slot >> address >> remote >> state >> queues;
            if (address == local && state == "0A") return std::stoi(queues.substr(queues.find(':') + 1), nullptr, 16);
        }
        return -1;
    }

    // A raw client of the server, its handshake made and reported.
    std::unique_ptr<WsTest::RawClient> ConnectedClient(SrvFixture& f, ChildChecks& checks)
    {
        auto client = std::make_unique<WsTest::RawClient>(f.WaitListening());
        checks.Expect(client->Handshake(), "handshake");
        checks.Expect(WaitEntry(f.events, "state 1") >= 0, "connected");
        return client;
    }

    // A raw client of the port, once the server has adopted its connection
    // (its handshake can begin).
    std::unique_ptr<WsTest::RawClient> AdoptedClient(int port, ChildChecks& checks)
    {
        const std::int64_t adopted = Stat(&ZevWebSock::details::DetailStats::m_incomingWs);
        auto client = std::make_unique<WsTest::RawClient>(port);
        checks.Expect(TestSupport::WaitUntil([&] {
                          return Stat(&ZevWebSock::details::DetailStats::m_incomingWs) > adopted;
                      }),
                      "adopted");
        return client;
    }

    // A port on 127.0.0.1 that stays taken while the result lives.
    struct BusyPort
    {
        BusyPort() : acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {}
        int Port() const { return acceptor.local_endpoint().port(); }

        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor;
    };
}

// The server reports the port the system chose, passes texts both ways as
// whole messages (every kind of Unicode included) and drops binary frames.
TEST(WsTranspSrvTests, ListensOnAChosenPortAndCarriesTextsBothWays)
{
    WithConfig("", [](ChildChecks& checks) {
        SrvFixture f;
        const int port = f.WaitListening();
        checks.Expect(port > 0, "a chosen port");
        checks.Expect(WaitEntry(f.log.lines, "Start listening on Host: 127.0.0.1 Service:  Port: " + std::to_string(port)) >= 0,
                      "listening line in\n" + BridgeTest::Dump(f.log.lines));
        checks.Expect(!f.Connected(), "not connected before a client");

        AppClients app;
        app.Connect(port);
        checks.Expect(WaitEntry(f.events, "state 1") >= 0, "connected event");
        checks.Expect(f.Connected(), "connected");
        checks.Expect(WaitEntry(app.journal, "0 open") >= 0, "client open");

        const std::wstring text = L"h\u00e9llo \u4e16\u754c \U0001F600";
        app.Send(0, text);
        app.Send(0, L"");
        checks.Expect(WaitEntry(f.events, "data " + Utils::WstringToUtf8(text)) >= 0, "text received");
        checks.Expect(WaitEntry(f.events, [](const std::string& e) { return e == "data "; }) >= 0, "empty text");

        f.Send(text);
        checks.Expect(WaitEntry(app.journal, "0 text " + Utils::WstringToUtf8(text)) >= 0, "text sent");
        checks.ExpectEq(CountEntries(f.events, "error"), std::size_t(0), "no error");
    });
}

// A binary frame from the application reaches no subscriber; the connection
// goes on (a text after it arrives), and only the first such frame of the
// process writes its trace record.
TEST(WsTranspSrvTests, BinaryFrameIsDroppedAndTheConnectionGoesOn)
{
    WithConfig("", [](ChildChecks& checks) {
        SrvFixture f;
        const std::unique_ptr<WsTest::RawClient> app = ConnectedClient(f, checks);
        for (const std::string text : {"after", "again"})
        {
            app->Write(WsTest::ClientFrame(2, 3, "bin"));
            app->Write(WsTest::ClientFrame(1, text.size(), text));
            checks.Expect(WaitEntry(f.events, "data " + text) >= 0, "the text after the binary frame");
        }
        checks.ExpectEq(f.events.Entries(),
                        std::vector<std::string>{"listen " + std::to_string(f.WaitListening()), "state 1", "data after",
                                                 "data again"},
                        "no event for a binary frame");
        checks.ExpectEq(CountEntries(f.log.lines, "wrong data-type"), std::size_t(1),
                        "one trace record in\n" + BridgeTest::Dump(f.log.lines));
        f.Send(L"still open");
        checks.ExpectEq(app->ReadMessage().payload, std::string("still open"), "the connection takes texts");
    });
}

// The newest client wins: the older one is reported gone, and texts reach
// the newer. (What is sent before the newer handshake completes waits for
// it: ManagerAppEndTests.)
TEST(WsTranspSrvTests, NewestClientWins)
{
    WithConfig("", [](ChildChecks& checks) {
        SrvFixture f;
        AppClients app;
        app.Connect(f.WaitListening());
        checks.Expect(WaitEntry(f.events, "state 1") >= 0, "first connected");
        app.Connect(f.WaitListening());
        checks.Expect(WaitEntry(f.log.lines, "Overlapping connection!") >= 0, "overlap logged");
        const int gone = WaitEntry(f.events, "state 0");
        checks.Expect(gone >= 0, "first reported gone");
        checks.Expect(WaitEntry(f.events, "state 1", std::size_t(gone)) >= 0, "second connected");

        f.Send(L"to the newest");
        checks.Expect(WaitEntry(app.journal, "1 text to the newest") >= 0, "the newest gets it");
        checks.ExpectEq(Received(app, 0).size(), std::size_t(0), "the older gets nothing");
    });
}

// A client that drops and comes back within the window: the subscribers see
// nothing, Connected() stays true, and every text sent meanwhile reaches the
// new client in order, before any later text.
TEST(WsTranspSrvTests, ShortLossWithinTheWindowLosesNoText)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [](ChildChecks& checks) {
        SrvFixture f;
        AppClients app;
        const int port = ConnectAndDrop(f, app, checks);
        checks.Expect(f.Connected(), "connected during the window");
        f.Send(L"one");
        f.Send(L"two \U0001F600");
        checks.Expect(WaitEntry(f.log.lines, "send is buffered, chars 3, total 1") >= 0, "first buffered line");
        checks.Expect(WaitEntry(f.log.lines, "send is buffered, chars 5, total 2") >= 0, "second buffered line");

        app.Connect(port);
        checks.Expect(WaitEntry(f.log.lines, "reconnected") >= 0, "reconnected logged");
        f.Send(L"three");
        checks.Expect(WaitEntry(app.journal, "1 text three") >= 0, "later text arrives");
        checks.ExpectEq(Received(app, 1), std::vector<std::string>{"one", "two \xF0\x9F\x98\x80", "three"},
                        "order");
        checks.ExpectEq(f.events.Entries(), std::vector<std::string>{"listen " + std::to_string(port), "state 1"},
                        "subscribers saw no loss");
        checks.ExpectEq(CountEntries(f.log.lines, "Overlapping connection!"), std::size_t(0), "no overlap");
    });
}

// A second error while a window holds texts starts the window again and
// keeps what it holds: a stranger on the port whose handshake fails, or the
// returning application failing before its return was seen. The application
// that comes back within the window gets every text, in order, before
// anything newer, and the subscribers hear of no loss.
TEST(WsTranspSrvTests, SecondErrorWithinTheWindowKeepsItsTexts)
{
    struct Case
    {
        std::string name;
        std::function<void(int port, SrvFixture& f, ChildChecks& checks)> fail;
    };
    const std::vector<Case> cases = {
        {"a stranger's request without an upgrade",
         [](int port, SrvFixture&, ChildChecks&) {
             WsTest::RawClient stranger(port);
             stranger.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
             stranger.Read(1);
         }},
        {"a stranger that ends without a request",
         [](int port, SrvFixture&, ChildChecks&) {
             WsTest::RawClient stranger(port);
             stranger.ShutdownWrite();
             stranger.Read(1);
         }},
        {"the application ending before its return was seen",
         [](int port, SrvFixture& f, ChildChecks& checks) {
             const std::unique_ptr<WsTest::RawClient> back = AdoptedClient(port, checks);
             // The server's thread waits while the handshake and the end queue up.
             f.host.Run([&] {
                 checks.Expect(back->Handshake(), "handshake");
                 back->ShutdownWrite();
                 checks.ExpectEq(back->Read(1), std::string(), "the end was read");
             });
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [&](ChildChecks& checks) {
            SrvFixture f;
            AppClients app;
            const int port = ConnectAndDrop(f, app, checks);
            std::vector<std::string> sent;
            for (int i = 0; i < 5; ++i)
            {
                sent.push_back("t" + std::to_string(i));
                f.Send(Utils::Utf8ToWstring(sent.back()));
            }
            c.fail(port, f, checks);
            checks.Expect(WaitClientErrors(f, 2), "the second error");
            checks.Expect(f.Connected(), "the window is open");
            f.Send(L"newer");
            sent.push_back("newer");

            WsTest::RawClient returning(port);
            checks.Expect(returning.Handshake(), "the application comes back");
            checks.ExpectEq(ReadTexts(returning, sent.size()), sent, "every text, in order");
            f.Send(L"latest");
            checks.ExpectEq(returning.ReadMessage().payload, std::string("latest"), "then the latest");
            checks.ExpectEq(CountEntries(f.log.lines, "Buffered texts are dropped"), std::size_t(0), "nothing dropped");
            checks.ExpectEq(f.events.Entries(), std::vector<std::string>{"listen " + std::to_string(port), "state 1"},
                            "subscribers saw no loss");
        });
    }
}

// A window buffers at most 64 texts before it says it has no more room; the
// returning client gets them all, in order, and the room comes back.
TEST(WsTranspSrvTests, WindowBufferIsBoundedAndRoomReturnsWithTheClient)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [](ChildChecks& checks) {
        SrvFixture f;
        AppClients app;
        const int port = ConnectAndDrop(f, app, checks);
        std::vector<std::string> sent;
        for (int i = 0; i < 64; ++i)
        {
            checks.Expect(f.HasSendRoom(), "room before text " + std::to_string(i));
            sent.push_back("t" + std::to_string(i));
            f.Send(Utils::Utf8ToWstring(sent.back()));
        }
        checks.Expect(!f.HasSendRoom(), "no room after 64");
        app.Connect(port);
        checks.Expect(WaitEntry(f.events, "room") >= 0, "room reported");
        checks.Expect(f.HasSendRoom(), "room again");
        checks.Expect(WaitEntry(app.journal, "1 text t63") >= 0, "all sent");
        checks.ExpectEq(Received(app, 1), sent, "in order");
    });
}

// A window that times out reports the error, then the loss, and drops what
// it buffered; from that moment the server no longer claims a connection,
// and a client that comes later starts afresh.
TEST(WsTranspSrvTests, ExpiredWindowReportsTheLossAndDropsTheBuffer)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 200\n", [](ChildChecks& checks) {
        SrvFixture f;
        AppClients app;
        const int port = ConnectAndDrop(f, app, checks);
        f.Send(L"lost");

        const int error = WaitEntry(f.events, "error Client error: ");
        checks.Expect(error >= 0, "error reported");
        checks.Expect(WaitEntry(f.events, "state 0", std::size_t(error)) >= 0, "loss reported after the error");
        checks.Expect(WaitEntry(f.log.lines, "Reconnection timeout") >= 0, "timeout logged");
        checks.Expect(WaitEntry(f.log.lines, "Warning|Buffered texts are dropped: 1") >= 0, "the drop counted");
        checks.ExpectEq(CountEntries(f.events, "while still connected"), std::size_t(0), "the loss is true");
        checks.Expect(!f.Connected(), "window closed");

        app.Connect(port);
        checks.Expect(WaitEntry(f.events, "state 1", std::size_t(error)) >= 0, "new client reported");
        f.Send(L"fresh");
        checks.Expect(WaitEntry(app.journal, "1 text fresh") >= 0, "fresh text");
        checks.ExpectEq(Received(app, 1), std::vector<std::string>{"fresh"}, "buffer dropped");
    });
}

// Strangers on the port fail every 300 ms, inside a window of 500 ms: each
// failure starts the window again, but never past three intervals from the
// error that opened it. There the window ends as one whose time ran out: the
// subscribers hear the error, then that the application left, and the text
// it held is dropped with its count.
TEST(WsTranspSrvTests, StrangersThatKeepFailingEndTheWindowAtItsBound)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 500\n", [](ChildChecks& checks) {
        using Clock = std::chrono::steady_clock;
        using std::chrono::milliseconds;
        SrvFixture f;
        AppClients app;
        const int port = ConnectAndDrop(f, app, checks);
        // The window opened before its error was seen here.
        const Clock::time_point opened = Clock::now();
        f.Send(L"held");
        const auto gone = [&] { return CountEntries(f.events, "state 0") > 0; };
        std::size_t strangers = 0;
        // At most 20 (6 s), far beyond the bound.
        while (strangers < 20 && !gone())
        {
            const Clock::time_point due = opened + milliseconds(300) * (strangers + 1);
            checks.Expect(TestSupport::WaitUntil([&] { return Clock::now() >= due || gone(); }), "the next's time");
            if (gone()) break;
            WsTest::RawClient stranger(port);
            stranger.ShutdownWrite();
            checks.ExpectEq(stranger.Read(1), std::string(), "the stranger was ended");
            ++strangers;
            checks.Expect(WaitClientErrors(f, strangers + 1), "the stranger's error");
        }
        const int lost = WaitEntry(f.events, "state 0");
        const auto after = std::chrono::duration_cast<milliseconds>(Clock::now() - opened).count();
        checks.Expect(lost >= 0, "the application's loss reported");
        const int error = WaitEntry(f.events, "error Client error: ");
        checks.Expect(error >= 0 && error < lost, "the error first");
        checks.Expect(after >= 2 * 500 && after <= 3 * 500 + 1500,
                      "ended " + std::to_string(after) + " ms after it opened, " + std::to_string(strangers) +
                          " strangers failing meanwhile");
        checks.Expect(WaitEntry(f.log.lines, "Warning|Buffered texts are dropped: 1") >= 0, "the drop counted");
    });
}

// The window's end and a returning client's handshake can both wait in the
// thread's queue. Whichever runs first, the end state matches the
// connection: a client whose handshake completed before the window ended
// gets the buffered texts and nobody hears of a loss; a window that ended
// first reports the loss, counts the texts it drops, and then the client.
TEST(WsTranspSrvTests, WindowEndAndReturningClientInEitherOrder)
{
    for (const bool clientFirst : {true, false})
    {
        SCOPED_TRACE(clientFirst ? "the client first" : "the window's end first");
        WithConfig("OrvVdiJsReconnIntervalMs = 300\n", [&](ChildChecks& checks) {
            SrvFixture f;
            AppClients app;
            const int port = ConnectAndDrop(f, app, checks);
            // The window's timer started before its line was logged.
            const auto windowEnded = std::chrono::steady_clock::now() + std::chrono::milliseconds(300 + 250);
            f.Send(L"kept");
            checks.Expect(WaitEntry(f.log.lines, "send is buffered") >= 0, "buffered");

            // The new connection is adopted; its handshake has not begun.
            const std::int64_t adopted = Stat(&ZevWebSock::details::DetailStats::m_incomingWs);
            WsTest::RawClient client(port);
            checks.Expect(TestSupport::WaitUntil([&] {
                              return Stat(&ZevWebSock::details::DetailStats::m_incomingWs) > adopted;
                          }),
                          "adopted");
            const std::int64_t read = TextsRead();
            const auto handshake = [&] {
                checks.Expect(client.Handshake(), "handshake");
                // A text read behind it shows that the connected event is queued.
                client.Write(WsTest::ClientFrame(1, 5, "hello"));
                checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() > read; }), "text read");
            };
            const auto timerFired = [&] {
                checks.Expect(TestSupport::WaitUntil([&] { return std::chrono::steady_clock::now() >= windowEnded; }),
                              "window's time");
            };
            // The server's thread waits while both events queue up in order.
            f.host.Run([&] {
                if (clientFirst)
                {
                    handshake();
                    timerFired();
                }
                else
                {
                    timerFired();
                    handshake();
                }
            });
            checks.Expect(WaitEntry(f.events, "data hello") >= 0, "text delivered");
            checks.Expect(f.Connected(), "connected");
            f.Send(L"later");
            if (clientFirst)
            {
                checks.ExpectEq(client.ReadMessage().payload, std::string("kept"), "the buffered text");
                checks.ExpectEq(CountEntries(f.events, "state 0"), std::size_t(0), "no loss reported");
                checks.ExpectEq(CountEntries(f.events, "error"), std::size_t(0), "no error reported");
                checks.ExpectEq(CountEntries(f.log.lines, "Buffered texts are dropped"), std::size_t(0), "nothing dropped");
            }
            else
            {
                const int lost = WaitEntry(f.events, "state 0");
                checks.Expect(lost >= 0, "loss reported");
                checks.Expect(WaitEntry(f.events, "state 1", std::size_t(lost)) >= 0, "then the client");
                checks.Expect(WaitEntry(f.log.lines, "Warning|Buffered texts are dropped: 1") >= 0, "the drop counted");
            }
            checks.ExpectEq(client.ReadMessage().payload, std::string("later"), "a later text");
        });
    }
}

// A text given to a connection whose peer has already ended it, before the
// server has heard of that end, is not lost with it: it goes into the
// reconnection window, and the client that comes back gets it.
TEST(WsTranspSrvTests, TextGivenToAnEndedConnectionGoesIntoTheWindow)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [](ChildChecks& checks) {
        SrvFixture f;
        const int port = f.WaitListening();
        WsTest::RawClient first(port);
        checks.Expect(first.Handshake(), "handshake");
        checks.Expect(WaitEntry(f.events, "state 1") >= 0, "connected");
        // The server's thread waits while the client ends its side and reads
        // the end of the server's.
        f.host.Run([&] {
            first.ShutdownWrite();
            checks.ExpectEq(first.Read(1), std::string(), "the server's side ended");
            f.srv->Send(L"given after the end");
        });
        checks.Expect(WaitEntry(f.log.lines, "Client error: ") >= 0, "the end heard");
        WsTest::RawClient second(port);
        checks.Expect(second.Handshake(), "the client comes back");
        checks.ExpectEq(second.ReadMessage().payload, std::string("given after the end"), "the text");
        checks.ExpectEq(CountEntries(f.events, "state 0"), std::size_t(0), "no loss reported");
    });
}

// The application ends its side while a large write waits for it to read,
// with texts queued behind that write: the failure of the read reaches the
// server first, when nothing can be taken back yet. The write fails after
// (the application resets) before the failed connection is let go, or is
// still waiting then. Either way the queued texts are taken as the
// connection goes and reach the application that comes back, in order,
// ahead of what the window took meanwhile; a write that failed delivered no
// whole message, so its text goes first, as does that of one still waiting
// when the close's time limit ends the connection.
TEST(WsTranspSrvTests, TextsQueuedBehindAWriteThatFailsAfterTheReadReachTheReturningClient)
{
    for (const bool failsBeforeTheReset : {true, false})
    {
        SCOPED_TRACE(failsBeforeTheReset ? "the write fails before the reset" : "the write waits at the reset");
        WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [&](ChildChecks& checks) {
            BridgeTest::LibraryLog library;
            SrvFixture f;
            const std::unique_ptr<WsTest::RawClient> app = ConnectedClient(f, checks);
            const std::vector<std::string> queued = {"q0", "q1", "q2", "q3", "q4"};
            f.host.Run([&] {
                // Inside the failure's handling, after the first take: the
                // room report of the window that opens.
                f.onEvent = [&, done = false](const IWsTransp::Event& event) mutable {
                    if (done || !std::holds_alternative<IWsTransp::EvSendRoom>(event)) return;
                    done = true;
                    if (failsBeforeTheReset)
                    {
                        app->Reset();
                        checks.Expect(WaitEntry(library.lines, "Messages unwritten at the write's failure") >= 0,
                                      "the write failed");
                    }
                    f.srv->Send(L"newer");
                };
                // The first text fills every buffer on the way; it takes the
                // room, so the window's room is reported.
                f.srv->Send(std::wstring(16u << 20, L'x'));
                for (const std::string& text : queued) f.srv->Send(Utils::Utf8ToWstring(text));
                app->ShutdownWrite();
            });
            checks.Expect(WaitEntry(f.events, "room") >= 0, "the window opened");
            checks.Expect(f.Connected(), "the window is open");

            WsTest::RawClient returning(f.WaitListening());
            checks.Expect(returning.Handshake(), "the application comes back");
            std::vector<std::string> expected = queued;
            expected.insert(expected.begin(), std::string(16u << 20, 'x'));
            expected.push_back("newer");
            const std::vector<std::string> got = ReadTexts(returning, expected.size());
            checks.Expect(got == expected, "the queued texts, then the newer: got " + std::to_string(got.size()) +
                                               " texts, the first of " +
                                               std::to_string(got.empty() ? 0 : got.front().size()) + " bytes");
            checks.ExpectEq(CountEntries(library.lines, "dropped as it goes"), std::size_t(0),
                            "nothing dropped in\n" + BridgeTest::Dump(library.lines));
        });
    }
}

// A connection fails, and a text it reads after the failure was handled,
// before it goes, is handed to the subscribers as it goes: answerable
// through the window while all the window holds still leaves room for
// answers in a connection that comes back, unanswerable beyond (the bridge
// logs the ids of the sends among such texts).
//  - A queue beyond the window's cap: the application reads nothing, and the
//    connection's hard limit refuses a text while its reading goes on; the
//    window takes all the connection held.
//  - A short queue: the application fills the connection's receive window
//    while reading is paused, sends one more text and resets; a write meets
//    the reset, and the connection reads the last text as it goes.
TEST(WsTranspSrvTests, TextReadAfterTheFailureIsHandedOverAsTheConnectionGoes)
{
    struct Case
    {
        std::string name;
        std::function<void(SrvFixture& f, WsTest::RawClient& app, ChildChecks& checks)> fail;
        std::string handedOver;
    };
    const std::vector<Case> cases = {
        {"a queue beyond the window's cap",
         [](SrvFixture& f, WsTest::RawClient& app, ChildChecks& checks) {
             std::atomic<bool> lateRead = false;
             f.host.Run([&] {
                 // The window's room report comes from inside the failure's
                 // handling: the application sends then, and the text is read.
                 f.onEvent = [&, sent = false](const IWsTransp::Event& event) mutable {
                     if (sent || !std::holds_alternative<IWsTransp::EvSendRoom>(event)) return;
                     sent = true;
                     const std::int64_t read = TextsRead();
                     app.Write(WsTest::ClientFrame(1, 4, "late"));
                     lateRead = bool(TestSupport::WaitUntil([&] { return TextsRead() > read; }));
                 };
                 // The first text fills every buffer on the way; the others
                 // wait behind it up to the hard limit, and one more.
                 f.srv->Send(std::wstring(16u << 20, L'x'));
                 for (std::size_t i = 0; i <= VdiCommon::RoadBounds::c_wsSendQueueLimit.items; ++i)
                     f.srv->Send(L"q");
             });
             checks.Expect(WaitEntry(f.log.lines, "Client error: ") >= 0, "the hard limit");
             checks.Expect(TestSupport::WaitUntil([&] { return lateRead.load(); }),
                           "read after the failure was handled");
         },
         "unread late unanswerable"},
        {"a short queue",
         [](SrvFixture& f, WsTest::RawClient& app, ChildChecks& checks) {
             f.host.Run([&] { f.srv->PauseRecv(true); });
             const std::int64_t read = TextsRead();
             const std::size_t window = VdiCommon::RoadBounds::c_wsRecvWindow.items;
             std::string frames;
             for (std::size_t i = 0; i < window; ++i) frames += WsTest::ClientFrame(1, 4, "held");
             app.Write(frames + WsTest::ClientFrame(1, 4, "late"));
             checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() - read >= std::int64_t(window); }),
                           "the receive window read");
             checks.Expect(TestSupport::WaitUntil([&] { return app.Unacked() == 0; }), "the last text received");
             app.Reset();
             for (const std::wstring text : {L"q0", L"q1", L"q2"}) f.Send(text);
             checks.Expect(WaitEntry(f.log.lines, "Client error: ") >= 0, "the reset heard at a write");
         },
         "unread late answerable"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [&](ChildChecks& checks) {
            SrvFixture f;
            WsTest::RawClient app(f.WaitListening());
            checks.Expect(app.Handshake(), "handshake");
            checks.Expect(WaitEntry(f.events, "state 1") >= 0, "connected");
            c.fail(f, app, checks);
            checks.Expect(WaitEntry(f.events, [&](const std::string& e) { return e == c.handedOver; }) >= 0,
                          "handed over as it went, in\n" + BridgeTest::Dump(f.events));
        });
    }
}

// A client comes back within the window and reads nothing while it sends;
// before the window has seen it back, a newer connection replaces it. What
// it sent and the server held goes to the subscribers while the window,
// which the newer connection will get, can still carry its answers.
TEST(WsTranspSrvTests, ConnectionReplacedWhileTheWindowIsOpenHandsOverItsUnreadAsAnswerable)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [](ChildChecks& checks) {
        SrvFixture f;
        AppClients app;
        const int port = ConnectAndDrop(f, app, checks);
        f.host.Run([&] { f.srv->PauseRecv(true); });
        const std::int64_t adopted = Stat(&ZevWebSock::details::DetailStats::m_incomingWs);
        WsTest::RawClient back(port);
        checks.Expect(TestSupport::WaitUntil([&] {
                          return Stat(&ZevWebSock::details::DetailStats::m_incomingWs) > adopted;
                      }),
                      "adopted");
        std::optional<WsTest::RawClient> newer;
        // The server's thread waits while the returning client's handshake
        // and text, then the newer connection, queue up in order.
        f.host.Run([&] {
            checks.Expect(back.Handshake(), "handshake");
            const std::int64_t read = TextsRead();
            back.Write(WsTest::ClientFrame(1, 4, "held"));
            checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() > read; }), "read");
            newer.emplace(port);
            checks.Expect(TestSupport::WaitUntil([&] { return AcceptBacklog(port) == 0; }), "accepted");
            // The accept's report left with the accept; this runs after it.
            AsioUtils::IoContextRef io = AsioUtils::GetIoContextRef();
            AsioUtils::ExecSync(io, [] {});
        });
        checks.Expect(WaitEntry(f.log.lines, "Overlapping connection!") >= 0, "replaced");
        checks.Expect(WaitEntry(f.events, "unread held answerable") >= 0, "handed over while answerable");
    });
}

// Strangers keep a window open, each one completing its handshake, handing
// over what it sent while reading was paused, and ending before its return
// is seen; a subscriber answers each text handed over as answerable, as the
// bridge answers sends. The window takes such answers only while all it
// holds still fits a connection that comes back (the connection's hard
// limit); the rest are handed over unanswerable. The application that comes
// back gets all the window holds, in order, and stays connected.
TEST(WsTranspSrvTests, AnswersToStrangersNeverOverfillTheWindow)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [&](ChildChecks& checks) {
        SrvFixture f;
        AppClients app;
        const int port = ConnectAndDrop(f, app, checks);
        std::vector<std::string> answers;  // on the server's thread
        std::size_t unanswerable = 0;
        f.host.Run([&] {
            f.srv->PauseRecv(true);
            f.onEvent = [&](const IWsTransp::Event& event) {
                const auto* unread = std::get_if<IWsTransp::EvUnread>(&event);
                if (unread == nullptr) return;
                if (!unread->connectionUp)
                {
                    unanswerable += unread->texts.size();
                    return;
                }
                for (const std::wstring& text : unread->texts)
                {
                    answers.push_back("error " + std::to_string(answers.size()) + " " + Utils::WstringToUtf8(text));
                    f.srv->Send(Utils::Utf8ToWstring(answers.back()));
                }
            };
        });
        constexpr std::size_t c_strangers = 50;
        constexpr std::size_t c_texts = 32;  // within the receive window: the end is read
        for (std::size_t i = 0; i < c_strangers; ++i)
        {
            const std::unique_ptr<WsTest::RawClient> stranger = AdoptedClient(port, checks);
            // The server's thread waits while its connection, its texts and
            // its end queue up: the end comes before its return is seen.
            f.host.Run([&] {
                checks.Expect(stranger->Handshake(), "handshake");
                for (std::size_t t = 0; t < c_texts; ++t) stranger->Write(WsTest::ClientFrame(1, 1, "s"));
                stranger->ShutdownWrite();
                checks.ExpectEq(stranger->Read(1), std::string(), "the end was read");
            });
            checks.Expect(WaitClientErrors(f, i + 2), "the stranger's error");
        }
        std::vector<std::string> held;
        std::size_t dropped = 0;
        f.host.Run([&] {
            f.srv->PauseRecv(false);
            held = answers;
            dropped = unanswerable;
        });
        checks.Expect(held.size() < c_strangers * c_texts && held.size() + dropped == c_strangers * c_texts,
                      "answers taken " + std::to_string(held.size()) + ", handed over unanswerable " +
                          std::to_string(dropped));
        checks.Expect(f.Connected(), "the window is open");

        WsTest::RawClient returning(port);
        checks.Expect(returning.Handshake(), "the application comes back");
        checks.ExpectEq(ReadTexts(returning, held.size()), held, "all the window held, in order");
        f.Send(L"latest");
        checks.ExpectEq(returning.ReadMessage().payload, std::string("latest"), "then the latest");
        checks.ExpectEq(CountEntries(f.log.lines, "Client error: "), c_strangers + 1, "the application stays");
    });
}

// A window filled to its cap: the text it buffers for the application,
// large enough to fill every buffer on the way, then the answers to what
// strangers sent, until it takes no more. The application comes back then,
// or a last connection first: its return is seen, so it is handed all the
// window held, and it reads nothing, sends, and ends its side while the
// large text is still on its way; its failure can take nothing back yet,
// and what it held goes into the next window only as it goes, so its sends
// are answered only while that still fits. The application comes back and
// reads nothing, so all the window held waits in its connection; then the
// bridge hands over its end whole, whatever the room: the leg's texts, the
// texts about the channel's state, an answer for every send it gives up.
// The connection takes every one of them and refuses none, and every send
// of the last connection was answered or handed over unanswerable.
TEST(WsTranspSrvTests, AWindowFullOfAnswersLeavesTheEndItsRoom)
{
    namespace RoadBounds = VdiCommon::RoadBounds;
    constexpr std::size_t c_lastSends = 32;
    for (const bool lastBack : {false, true})
    {
        SCOPED_TRACE(lastBack ? "a last connection's return is seen before it sends and ends" : "the application");
        WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [&](ChildChecks& checks) {
            SrvFixture f;
            AppClients app;
            const int port = ConnectAndDrop(f, app, checks);
            std::atomic<bool> full = false;
            std::size_t lastAnswered = 0;       // on the server's thread
            std::size_t lastUnanswerable = 0;
            f.host.Run([&] {
                f.srv->PauseRecv(true);
                f.srv->Send(std::wstring(16u << 20, L'x'));
                f.onEvent = [&](const IWsTransp::Event& event) {
                    const auto* unread = std::get_if<IWsTransp::EvUnread>(&event);
                    if (unread == nullptr) return;
                    if (!unread->connectionUp) full = true;
                    for (const std::wstring& text : unread->texts)
                    {
                        if (text == L"last") ++(unread->connectionUp ? lastAnswered : lastUnanswerable);
                        if (unread->connectionUp) f.srv->Send(L"error " + text);
                    }
                };
            });
            std::size_t errors = 1;
            for (std::size_t i = 0; i < 100 && !full; ++i)
            {
                const std::unique_ptr<WsTest::RawClient> stranger = AdoptedClient(port, checks);
                // Its connection, its texts and its end queue up: the end comes
                // before its return is seen.
                f.host.Run([&] {
                    checks.Expect(stranger->Handshake(), "handshake");
                    for (std::size_t t = 0; t < 32; ++t) stranger->Write(WsTest::ClientFrame(1, 1, "s"));
                    stranger->ShutdownWrite();
                    checks.ExpectEq(stranger->Read(1), std::string(), "the end was read");
                });
                checks.Expect(WaitClientErrors(f, ++errors), "the stranger's error");
            }
            checks.Expect(full, "the window took answers to its cap");

            const auto returnSeen = [&](std::size_t count) {
                return TestSupport::WaitUntil([&] { return CountEntries(f.log.lines, "reconnected") >= count; });
            };
            std::optional<WsTest::RawClient> last;
            if (lastBack)
            {
                last.emplace(port);
                checks.Expect(last->Handshake(), "the last connection comes");
                checks.Expect(returnSeen(1), "its return seen");
                std::string frames;
                for (std::size_t t = 0; t < c_lastSends; ++t) frames += WsTest::ClientFrame(1, 4, "last");
                last->Write(frames);
                last->ShutdownWrite();
                checks.Expect(WaitClientErrors(f, ++errors), "its end heard");
            }

            WsTest::RawClient returning(port);
            checks.Expect(returning.Handshake(), "the application comes back");
            checks.Expect(returnSeen(lastBack ? 2 : 1), "the window handed over");
            const std::size_t end = RoadBounds::c_wsLegTx.items + 1 + RoadBounds::c_stateTextsBeyond +
                                    RoadBounds::c_sendsGivenUpAtEnd;
            f.host.Run([&] {
                for (std::size_t i = 0; i < end; ++i) f.srv->Send(L"end " + std::to_wstring(i));
            });
            // Each text reached the connection's writer, which reports a refusal
            // before this runs; and the report reached the server before the next.
            AsioUtils::IoContextRef io = AsioUtils::GetIoContextRef();
            AsioUtils::ExecSync(io, [] {});
            f.host.Run([] {});
            checks.ExpectEq(CountEntries(f.log.lines, "Queue limit is reached"), std::size_t(0),
                            "no text refused in\n" + BridgeTest::Dump(f.log.lines));
            std::size_t answered = 0;
            std::size_t unanswerable = 0;
            f.host.Run([&] {
                answered = lastAnswered;
                unanswerable = lastUnanswerable;
            });
            checks.ExpectEq(answered + unanswerable, lastBack ? c_lastSends : 0,
                            "each send of the last connection answered (" + std::to_string(answered) +
                                ") or handed over unanswerable");
        });
    }
}

// A connection that a newer one replaces, whose reading was paused: what it
// held goes to the subscribers as it is let go; so does a text its read
// under way brings after that take, and a text it reads while it ends
// (after its last write it reads until the application ends too). The
// subscriber answers each, as the bridge answers sends. The answer to what
// it held goes through the window, or through the replaced connection
// itself, which writes it before it goes; the answers to what it read later
// reach the newer connection first, through the window or the hand-over,
// ahead of a text sent after.
TEST(WsTranspSrvTests, TextsReadAfterTheTakeOfAReplacedConnectionAreHandedOver)
{
    struct Case
    {
        std::string name;
        bool window;
        std::vector<std::string> toTheReplaced;
        std::vector<std::string> toTheNewer;
    };
    const std::vector<Case> cases = {
        {"a returning client in the window", true, {}, {"error held", "error late", "error ending"}},
        {"a connected client", false, {"error held"}, {"error late", "error ending"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig(c.window ? "OrvVdiJsReconnIntervalMs = 60000\n" : "OrvVdiJsReconnIntervalMs = 0\n",
                   [&](ChildChecks& checks) {
            // The replaced connection waits for the application's end as long as the test needs.
            const WsTest::ShortTimeout longClose(&ZevWebSock::details::WsTimeouts::m_close, std::chrono::seconds(60));
            SrvFixture f;
            const int port = f.WaitListening();
            AppClients app;
            if (c.window) ConnectAndDrop(f, app, checks);
            const std::unique_ptr<WsTest::RawClient> old = AdoptedClient(port, checks);
            f.host.Run([&] {
                f.srv->PauseRecv(true);
                f.onEvent = [&, late = false](const IWsTransp::Event& event) mutable {
                    const auto* unread = std::get_if<IWsTransp::EvUnread>(&event);
                    if (unread == nullptr) return;
                    if (unread->connectionUp)
                        for (const std::wstring& text : unread->texts) f.srv->Send(L"error " + text);
                    // The held text is handed over at the newer connection's
                    // arrival: the old connection's read under way brings one more.
                    if (std::exchange(late, true)) return;
                    const std::int64_t read = TextsRead();
                    old->Write(WsTest::ClientFrame(1, 4, "late"));
                    checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() > read; }), "read after the take");
                };
            });
            std::optional<WsTest::RawClient> newer;
            // The server's thread waits while the handshake, the held text and
            // the newer connection queue up in order.
            f.host.Run([&] {
                checks.Expect(old->Handshake(), "handshake");
                const std::int64_t read = TextsRead();
                old->Write(WsTest::ClientFrame(1, 4, "held"));
                checks.Expect(TestSupport::WaitUntil([&] { return TextsRead() > read; }), "read");
                newer.emplace(port);
                checks.Expect(TestSupport::WaitUntil([&] { return AcceptBacklog(port) == 0; }), "accepted");
                AsioUtils::IoContextRef io = AsioUtils::GetIoContextRef();
                AsioUtils::ExecSync(io, [] {});
            });
            checks.Expect(WaitEntry(f.events, "unread held answerable") >= 0, "the held text");
            checks.ExpectEq(ReadTexts(*old, c.toTheReplaced.size()), c.toTheReplaced, "what the replaced one wrote");
            checks.ExpectEq(old->Read(1), std::string(), "the replaced connection wrote its last");
            old->Write(WsTest::ClientFrame(1, 6, "ending"));
            old->ShutdownWrite();
            checks.Expect(WaitEntry(f.events, "unread late|ending answerable") >= 0,
                          "the later texts in\n" + BridgeTest::Dump(f.events));

            checks.Expect(newer->Handshake(), "the newer connection's handshake");
            checks.ExpectEq(ReadTexts(*newer, c.toTheNewer.size()), c.toTheNewer, "the answers first");
            f.Send(L"after");
            checks.ExpectEq(newer->ReadMessage().payload, std::string("after"), "then a text sent after");
        });
    }
}

// A connection holds a large text and 520 small ones behind it, which its
// application has not read, when a newer connection replaces it. As it goes,
// its application reads them all and sends past its receive window. What its
// close read within the window is weighed against what the connection left
// unwritten once it has gone (nothing), not against what it held when the
// newer connection came (more than fits beside the answers): so it is
// answerable, the answers reach the newer connection first, and the sends
// read beyond the window are handed over unanswerable.
TEST(WsTranspSrvTests, WhatAReplacedConnectionsCloseReadIsWeighedAgainstWhatItLeft)
{
    constexpr std::size_t c_held = 520;
    constexpr std::size_t c_sends = 100;
    WithConfig("OrvVdiJsReconnIntervalMs = 0\n", [&](ChildChecks& checks) {
        // The replaced connection waits for the application's end as long as the test needs.
        const WsTest::ShortTimeout longClose(&ZevWebSock::details::WsTimeouts::m_close, std::chrono::seconds(60));
        SrvFixture f;
        const std::unique_ptr<WsTest::RawClient> old = ConnectedClient(f, checks);
        const std::string large(16u << 20, 'x');
        std::vector<std::string> held = {large};
        for (std::size_t i = 0; i < c_held; ++i) held.push_back("t" + std::to_string(i));
        f.host.Run([&] {
            for (const std::string& text : held) f.srv->Send(Utils::Utf8ToWstring(text));
            f.onEvent = [&, replaced = false](const IWsTransp::Event& event) mutable {
                const auto* state = std::get_if<IWsTransp::EvState>(&event);
                if (state != nullptr && !state->connected && !std::exchange(replaced, true))
                {
                    // The newer connection came: the sends wait for the close.
                    std::string frames;
                    for (std::size_t i = 0; i < c_sends; ++i)
                    {
                        const std::string text = "s" + std::to_string(i);
                        frames += WsTest::ClientFrame(1, text.size(), text);
                    }
                    old->Write(frames);
                }
                const auto* unread = std::get_if<IWsTransp::EvUnread>(&event);
                if (unread != nullptr && unread->connectionUp)
                    for (const std::wstring& text : unread->texts) f.srv->Send(L"error " + text);
            };
        });
        WsTest::RawClient newer(f.WaitListening());
        checks.Expect(WaitEntry(f.events, "state 0") >= 0, "replaced");
        // The server's thread is in the close by now: it took what the
        // connection held before the application read any of it.
        checks.ExpectEq(ReadTexts(*old, held.size()) == held, true, "the replaced connection writes all it held");
        old->ShutdownWrite();

        std::vector<std::string> answers;
        std::string within;
        for (std::size_t i = 0; i < VdiCommon::RoadBounds::c_wsRecvWindow.items; ++i)
        {
            within += (i == 0 ? "s" : "|s") + std::to_string(i);
            answers.push_back("error s" + std::to_string(i));
        }
        checks.Expect(WaitEntry(f.events, "unread " + within + " answerable") >= 0,
                      "what the close read within the window, answerable, in\n" + BridgeTest::Dump(f.events) +
                          BridgeTest::Dump(f.log.lines));
        checks.Expect(newer.Handshake(), "the newer connection's handshake");
        checks.ExpectEq(ReadTexts(newer, answers.size()), answers, "the answers first");
        f.Send(L"after");
        checks.ExpectEq(newer.ReadMessage().payload, std::string("after"), "then a text sent after");
        std::size_t unanswerable = 0;
        for (const std::string& e : f.events.Entries())
            if (e.ends_with(" unanswerable")) unanswerable += std::size_t(std::count(e.begin(), e.end(), '|')) + 1;
        checks.ExpectEq(unanswerable, c_sends - answers.size(), "the rest, unanswerable");
    });
}

// The road is held (the subscriber, standing for the bridge, takes the first
// sends, then pauses reading), so the server's read parks; a connection whose
// handshake completes writes many sends, each received by the server's side
// of the socket, and resets. A newer connection, the application, replaces
// it, or the reset is heard at a write first (with texts queued behind that
// write) and the application comes back within the window. Whatever the
// server read or can still read from the reset connection reaches the
// subscriber: what it held and what its close read within its receive
// window as answerable, and the answers reach the application, behind the
// texts the reset connection never wrote and ahead of a text sent after;
// beyond it as unanswerable (the bridge logs their ids). So every send is
// delivered, answered to the application, or handed over unanswerable,
// once; nothing is dropped with a count alone.
TEST(WsTranspSrvTests, WhatAResetConnectionLeavesIsAnsweredToTheNextOrHandedOverUnanswerable)
{
    struct Case
    {
        std::string name;
        bool readsWhatItIsSent;       // the application itself, come back
        std::size_t sentToTheReset;   // given after the reset, which is heard at the first one's write
    };
    const std::vector<Case> cases = {
        {"a stranger, replaced by the application", false, 0},
        {"the application, replaced by itself", true, 0},
        {"the application, its reset heard at a write, then back", true, 300},
    };
    constexpr std::size_t c_sends = 1500;
    constexpr std::size_t c_delivered = 100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [&](ChildChecks& checks) {
            BridgeTest::LibraryLog library;
            SrvFixture f;
            AppClients app;
            const int port = ConnectAndDrop(f, app, checks);
            const std::vector<std::string> windowTexts = {"w0", "w1", "w2"};
            for (const std::string& text : windowTexts) f.Send(Utils::Utf8ToWstring(text));
            // On the server's thread: what the subscriber got, by send.
            std::vector<std::size_t> delivered, answered, lost;
            std::vector<std::size_t> answeredTakes;  // the size of each answerable hand-over
            const auto id = [](const std::wstring& text) { return std::stoul(Utils::WstringToUtf8(text.substr(1))); };
            f.host.Run([&] {
                f.onEvent = [&](const IWsTransp::Event& event) {
                    if (const auto* data = std::get_if<IWsTransp::EvData>(&event))
                    {
                        delivered.push_back(id(data->text));
                        if (delivered.size() == c_delivered) f.srv->PauseRecv(true);
                    }
                    else if (const auto* unread = std::get_if<IWsTransp::EvUnread>(&event))
                    {
                        if (unread->connectionUp) answeredTakes.push_back(unread->texts.size());
                        for (const std::wstring& text : unread->texts)
                        {
                            (unread->connectionUp ? answered : lost).push_back(id(text));
                            if (unread->connectionUp) f.srv->Send(L"error " + text);
                        }
                    }
                };
            });

            WsTest::RawClient reset(port);
            checks.Expect(reset.Handshake(), "handshake");
            checks.Expect(WaitEntry(f.log.lines, "reconnected") >= 0, "its return seen");
            if (c.readsWhatItIsSent) checks.ExpectEq(ReadTexts(reset, windowTexts.size()), windowTexts, "the window");
            std::string frames;
            for (std::size_t i = 0; i < c_sends; ++i)
            {
                const std::string text = "s" + std::to_string(i);
                frames += WsTest::ClientFrame(1, text.size(), text);
            }
            reset.Write(frames);
            checks.Expect(TestSupport::WaitUntil([&] { return reset.Unacked() == 0; }), "every send received");
            // The road is held: the server reads on only to its receive window.
            checks.Expect(TestSupport::WaitUntil([&] {
                              std::size_t taken = 0;
                              f.host.Run([&] { taken = delivered.size(); });
                              return taken == c_delivered;
                          }),
                          "the road held");
            reset.Reset();

            std::vector<std::string> expected;
            if (c.sentToTheReset > 0)
            {
                for (std::size_t i = 0; i < c.sentToTheReset; ++i) expected.push_back("to the reset " + std::to_string(i));
                f.host.Run([&] {
                    for (const std::string& text : expected) f.srv->Send(Utils::Utf8ToWstring(text));
                });
                checks.Expect(WaitClientErrors(f, 2), "the reset heard");
            }
            WsTest::RawClient back(port);
            checks.Expect(back.Handshake(), "the application connects");
            std::vector<std::size_t> got, answers, gone, takes;
            f.host.Run([&] {
                got = delivered;
                answers = answered;
                gone = lost;
                takes = answeredTakes;
            });
            for (const std::size_t i : answers) expected.push_back("error s" + std::to_string(i));
            checks.Expect(takes.size() == 2 && takes.back() == VdiCommon::RoadBounds::c_wsRecvWindow.items,
                          "answered: what it held, then what its close read within its receive window; " +
                              std::to_string(takes.size()) + " answered takes, the last of " +
                              std::to_string(takes.empty() ? 0 : takes.back()));
            checks.ExpectEq(ReadTexts(back, expected.size()), expected, "the answers reach the application");
            f.Send(L"after");
            checks.ExpectEq(back.ReadMessage().payload, std::string("after"), "then a text sent after");

            std::vector<std::size_t> all = got;
            all.insert(all.end(), answers.begin(), answers.end());
            all.insert(all.end(), gone.begin(), gone.end());
            std::sort(all.begin(), all.end());
            std::vector<std::size_t> each(c_sends);
            std::iota(each.begin(), each.end(), std::size_t(0));
            checks.Expect(all == each, "every send once: delivered " + std::to_string(got.size()) + ", answered " +
                                           std::to_string(answers.size()) + ", unanswerable " +
                                           std::to_string(gone.size()) + ", of " + std::to_string(c_sends));
            for (const std::string drop : {"texts dropped", "never handed to the owner", "dropped unread"})
            {
                checks.ExpectEq(CountEntries(f.log.lines, drop) + CountEntries(library.lines, drop), std::size_t(0),
                                "no \"" + drop + "\" in\n" + BridgeTest::Dump(f.log.lines) +
                                    BridgeTest::Dump(library.lines));
            }
        });
    }
}

// Without a window (0 or negative) a client error is reported at once, and
// a text sent then is dropped with a warning.
TEST(WsTranspSrvTests, WithoutWindowTheLossIsReportedAtOnce)
{
    for (const std::string ini : {"OrvVdiJsReconnIntervalMs = 0\n", "OrvVdiJsReconnIntervalMs = -5\n"})
    {
        WithConfig(ini, [](ChildChecks& checks) {
            SrvFixture f;
            AppClients app;
            app.Connect(f.WaitListening());
            checks.Expect(WaitEntry(f.events, "state 1") >= 0, "connected");
            app.Drop(0);
            const int error = WaitEntry(f.events, "error Client error: ");
            checks.Expect(error >= 0, "error reported");
            checks.Expect(WaitEntry(f.events, "state 0", std::size_t(error)) >= 0, "loss reported");
            checks.Expect(!f.Connected(), "not connected");
            f.Send(L"nobody");
            checks.Expect(WaitEntry(f.log.lines, "Sending in a wrong state") >= 0, "dropped with a warning");
            checks.ExpectEq(CountEntries(f.log.lines, "send is buffered"), std::size_t(0), "nothing buffered");
        });
    }
}

// An "error" answer that nothing can carry to the application is dropped
// with the id of the send it answers: sent with no connection and no window;
// waiting for a newer connection that replaced one that was up, when that
// connection fails with no window to open, or when the server goes; held in
// a reconnection window that times out, or that is open when the server
// goes; behind a large text in a connection whose application reads nothing
// when the server goes (it cannot write them within its close limit). What
// waits for the newer connection is held meanwhile: there is no room to
// send. Other texts dropped with it are only counted.
TEST(WsTranspSrvTests, AnAnswerNothingCanCarryIsDroppedWithItsSendsId)
{
    enum class Held
    {
        nowhere,
        forTheNewer,
        inTheWindow,
        inTheConnection,
    };
    enum class End
    {
        atOnce,
        theNewerFails,
        theWindowEnds,
        theServerGoes,
    };
    struct Case
    {
        std::string name;
        std::string ini;
        Held held;
        End end;
    };
    const std::string noWindow = "OrvVdiJsReconnIntervalMs = 0\n";
    const std::vector<Case> cases = {
        {"no connection", noWindow, Held::nowhere, End::atOnce},
        {"the newer connection fails", noWindow, Held::forTheNewer, End::theNewerFails},
        {"the server goes before the newer connection is up", noWindow, Held::forTheNewer, End::theServerGoes},
        {"the window ends", "OrvVdiJsReconnIntervalMs = 200\n", Held::inTheWindow, End::theWindowEnds},
        {"the server goes while the window is open", "OrvVdiJsReconnIntervalMs = 60000\n", Held::inTheWindow,
         End::theServerGoes},
        {"the server goes while the connection cannot write it", noWindow, Held::inTheConnection,
         End::theServerGoes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithConfig(c.ini, [&](ChildChecks& checks) {
            SrvFixture f;
            std::wstring answer;
            OrvaneVdi::Ws2VirtCh::Protocol proto(f.log.Node(), [&](std::wstring text) { answer = std::move(text); });
            proto.Send(OrvaneVdi::Ws2VirtCh::MsgError(OrvaneVdi::Ws2VirtCh::ErrKind::bad_state_for_send,
                                                      L"bad state for send", 7));
            std::optional<WsTest::RawClient> newer;
            AppClients app;
            std::unique_ptr<WsTest::RawClient> notReading;
            if (c.held == Held::inTheConnection)
            {
                notReading = ConnectedClient(f, checks);
                // More than the sockets on the way take: its write stays in flight.
                f.Send(std::wstring(16u << 20, L'x'));
            }
            if (c.held == Held::forTheNewer)
            {
                const std::unique_ptr<WsTest::RawClient> old = ConnectedClient(f, checks);
                newer.emplace(f.WaitListening());
                checks.Expect(WaitEntry(f.events, "state 0") >= 0, "replaced");
                checks.Expect(!f.HasSendRoom(), "what is sent now waits for the newer connection");
            }
            if (c.held == Held::inTheWindow)
            {
                ConnectAndDrop(f, app, checks);
                checks.Expect(f.Connected(), "the window stands in for the connection");
            }
            f.Send(L"not an answer");
            f.Send(answer);
            if (c.end == End::theNewerFails) newer->Reset();
            if (c.end == End::theServerGoes) f.host.Run([&] { f.srv.reset(); });
            checks.Expect(WaitEntry(f.log.lines, "Answers dropped: 1, the sends they answer lost unanswered: 7") >= 0,
                          "the send named in\n" + BridgeTest::Dump(f.log.lines));
            checks.ExpectEq(CountEntries(f.log.lines, "lost unanswered"), std::size_t(1), "once");
        });
    }
}

// A server that fails before it ever listened tries each port of its set
// once, in order; with the set used up (or empty) the error reaches the
// subscribers.
TEST(WsTranspSrvTests, ServerErrorsTryTheNextPortsThenReport)
{
    WithConfig("", [](ChildChecks& checks) {
        BusyPort busy;
        {
            SrvFixture f(OrvaneVdi::Common::PortSet{{busy.Port(), 0}}, busy.Port());
            const int port = f.WaitListening();
            checks.Expect(port > 0 && port != busy.Port(), "listens on the last port of the set");
            checks.ExpectEq(CountEntries(f.log.lines, "Server error: "), std::size_t(2), "two failures");
            checks.ExpectEq(CountEntries(f.events, "error"), std::size_t(0), "no error reported");
        }
        {
            SrvFixture f(OrvaneVdi::Common::PortSet{{busy.Port()}}, busy.Port());
            checks.Expect(WaitEntry(f.events, "error Server error: ") >= 0, "reported after the set");
            checks.ExpectEq(CountEntries(f.log.lines, "Server error: "), std::size_t(2), "two failures");
        }
        {
            SrvFixture f({}, busy.Port());
            checks.Expect(WaitEntry(f.events, "error Server error: ") >= 0, "an empty set reports at once");
            checks.ExpectEq(CountEntries(f.events, "state"), std::size_t(0), "no state event");
        }
    });
}
