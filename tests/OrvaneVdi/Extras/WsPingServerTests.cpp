// The ping server as the plug-in runs it (no peer of its own, no console),
// in a process of its own: a peer that answers wrongly is dropped, and what
// its connection still reports afterwards (an echo or an error that was on
// its way) touches neither the gap before the next peer nor the next peer.

#include "OrvaneVdi/Extras/WsSockPing.h"

#include "OrvaneVdi/Common/BridgeTestKit.h"

#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using BridgeTest::CountEntries;
    using BridgeTest::WaitEntry;
    using TestSupport::ChildChecks;

    boost::optional<boost::asio::ip::tcp::socket> NoSocket()
    {
        return boost::none;
    }

    // A connection that never connects: what a dropped peer's connection
    // stands for when its late events reach the server.
    class GoneConnection : public ZevWebSock::IWebSockEvents
    {
    public:
        GoneConnection() : socket(*this, ZevWebSock::WebSockHandle(&NoSocket)) {}

        void WsOnConnected(ZevWebSock::WebSocket&) override {}
        void WsOnData(ZevWebSock::WebSocket&, const ZevWebSock::WsData&) override {}
        void WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError&) override {}

        ZevWebSock::WebSocket socket;
    };

    // One message of 10 characters a burst.
    const std::string c_config = "WsPingJson = {\"cntMin\": 1, \"cntMax\": 1, \"lenMin\": 10, \"lenMax\": 10}\n";
    const std::string c_peerFailed = "WsPingTest|Error|Peer failed: ";
}

TEST(WsPingServer, LateEventsOfADroppedPeerLeaveTheNextPeerServed)
{
    struct Case
    {
        const char* name;
        std::function<void(ZevWebSock::IWebSockEvents&, ZevWebSock::WebSocket&)> deliver;
    };
    const std::vector<Case> cases = {
        {"an echo", [](ZevWebSock::IWebSockEvents& server, ZevWebSock::WebSocket& from)
         { server.WsOnData(from, ZevWebSock::WsData(std::wstring(L"late echo"))); }},
        {"an error", [](ZevWebSock::IWebSockEvents& server, ZevWebSock::WebSocket& from)
         { server.WsOnError(from, ZevWebSock::WsError(ZevWebSock::WsErrorType::ClosedError, L"late error")); }},
    };
    BridgeTest::WithConfig(c_config, [&](ChildChecks& checks) {
        const BridgeTest::LibraryLog library;
        const TestSupport::Journal& log = library.lines;
        BridgeTest::ThreadHost host("WsPing");
        std::unique_ptr<OrvaneVdi::Extras::WsPing::Server> server;
        host.Run([&] { server = std::make_unique<OrvaneVdi::Extras::WsPing::Server>(true); });
        const std::string listening = "Listening on port ";
        const int at = WaitEntry(log, listening);
        checks.Expect(at >= 0, "the server listens");
        if (at < 0) checks.Finish();
        const std::string line = log.At(std::size_t(at));
        const int port = std::stoi(line.substr(line.find(listening) + listening.size()));

        BridgeTest::AppClients peers;
        // The text of the next burst to the peer, once it has come.
        std::size_t seen = 0;
        const auto nextBurst = [&](int peer) -> std::string {
            const std::string prefix = std::to_string(peer) + " text ";
            const int found = WaitEntry(peers.journal, prefix, seen);
            if (found < 0) return std::string();
            seen = std::size_t(found) + 1;
            return peers.journal.At(std::size_t(found)).substr(prefix.size());
        };
        const auto deliverLate = [&](const Case& c) {
            host.Run([&] {
                GoneConnection gone;
                c.deliver(*server, gone.socket);
            });
        };

        int current = peers.Connect(port);
        checks.Expect(!nextBurst(current).empty(), "the first peer's burst");
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            peers.Send(current, L"not what was sent");
            checks.Expect(WaitEntry(peers.journal, std::to_string(current) + " error") >= 0,
                          std::string(c.name) + ": the peer that answered wrongly is dropped");
            checks.ExpectEq(CountEntries(log, c_peerFailed), i + 1, std::string(c.name) + ": drops");

            // While no peer is connected...
            deliverLate(c);
            current = peers.Connect(port);
            const std::string burst = nextBurst(current);
            checks.Expect(!burst.empty(), std::string(c.name) + ": the next peer's burst");
            // ...and once the next one is served.
            deliverLate(c);
            peers.Send(current, Utils::Utf8ToWstring(burst));
            checks.Expect(!nextBurst(current).empty(), std::string(c.name) + ": the next peer's next burst");
            checks.ExpectEq(CountEntries(log, c_peerFailed), i + 1, std::string(c.name) + ": drops after the late events");
            checks.ExpectEq(CountEntries(peers.journal, std::to_string(current) + " error"), 0u,
                            std::string(c.name) + ": the next peer's connection");
        }
        host.Run([&] { server.reset(); });
    });
}
