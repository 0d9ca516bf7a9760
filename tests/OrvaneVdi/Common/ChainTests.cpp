#include "ChainFixture.h"

#include "NodePeer.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace
{
    using BridgeTest::AppClients;
    using BridgeTest::ChainFixture;
    using BridgeTest::CountEntries;
    using BridgeTest::WaitEntry;
    using BridgeTest::WithConfig;
    using TestSupport::ChildChecks;

    std::string SendMsg(std::int64_t id, const std::string& data)
    {
        return boost::json::serialize(boost::json::object{{"ver", "1.1"}, {"type", "send"}, {"id", id}, {"data", data}});
    }

    // The "recv" messages an AppClients client got, as "<id_orig> <data>".
    std::vector<std::string> Recvs(const AppClients& app, int client)
    {
        std::vector<std::string> res;
        const std::string prefix = std::to_string(client) + " text ";
        for (const std::string& e : app.journal.Entries())
        {
            if (e.rfind(prefix, 0) != 0) continue;
            boost::system::error_code ec;
            const boost::json::value v = boost::json::parse(e.substr(prefix.size()), ec);
            if (ec || !v.is_object() || v.as_object().at("type") != "recv") continue;
            res.push_back(std::to_string(v.as_object().at("id_orig").as_int64()) + " " +
                          std::string(v.as_object().at("data").as_string()));
        }
        return res;
    }

    // Client 0 of a on the plug-in side, of b on the desktop side, once the
    // channel is up; waits until both managers know their client.
    void ConnectBoth(ChainFixture& f, AppClients& a, AppClients& b, ChildChecks& checks)
    {
        checks.Expect(f.WaitChannelUp(), "channel up");
        a.Connect(f.pluginPort);
        b.Connect(f.desktopPort);
        checks.Expect(WaitEntry(a.journal, "0 open") >= 0 && WaitEntry(b.journal, "0 open") >= 0, "open");
        checks.Expect(TestSupport::WaitUntil([&] { return CountEntries(f.log.lines, "|Info|WsState: Connected") >= 2; }),
                      "both reported");
    }

    bool WaitRecvs(const AppClients& app, int client, std::size_t n)
    {
        return TestSupport::WaitUntil([&] { return Recvs(app, client).size() >= n; });
    }
}

// The main road: Node's ws client on the plug-in side, our client on the
// desktop side. A "send" arrives on the other side as "recv" with the
// send's id in "id_orig", with every kind of Unicode and on both sides of
// the compression threshold; both ends learn that the other is connected.
TEST(ChainTests, MessagesCrossTheBridgeBothWays)
{
    WithConfig("", [](ChildChecks& checks) {
        ChainFixture f;
        checks.Expect(f.WaitChannelUp(), "channel up");
        WsTest::NodePeer a({"client", "ws://127.0.0.1:" + std::to_string(f.pluginPort)});
        checks.Expect(!a.WaitEvent("open").empty(), "A open");
        AppClients b;
        b.Connect(f.desktopPort);
        checks.Expect(WaitEntry(b.journal, "0 open") >= 0, "B open");
        checks.Expect(WaitEntry(f.log.lines, "Desktop|Info|WsState: Connected") >= 0, "B reported");
        checks.Expect(WaitEntry(f.log.lines, "Plugin|Info|WsState: Connected") >= 0, "A reported");

        const std::string unicode = "caf\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80";
        const std::string big(1024, 'x');
        a.Command({{"cmd", "send"}, {"binary", false}, {"text", SendMsg(11, unicode)}});
        a.Command({{"cmd", "send"}, {"binary", false}, {"text", SendMsg(12, big)}});
        a.Command({{"cmd", "send"}, {"binary", false}, {"text", SendMsg(13, std::string(1023, 'y'))}});
        checks.Expect(WaitRecvs(b, 0, 3), "B got three");
        checks.ExpectEq(Recvs(b, 0), std::vector<std::string>{"11 " + unicode, "12 " + big, "13 " + std::string(1023, 'y')},
                        "B's recvs");
        checks.ExpectEq(CountEntries(f.log.lines, "Plugin|Info|compression 1024 -> "), std::size_t(1), "compressed");
        checks.ExpectEq(CountEntries(f.log.lines, "Desktop|Info|decompression "), std::size_t(1), "inflated");

        b.Send(0, Utils::Utf8ToWstring(SendMsg(21, unicode)));
        boost::json::object recv;
        for (int i = 0; i < 8 && (recv.empty() || recv.at("text").as_string().find("\"recv\"") == std::string::npos); ++i)
            recv = a.WaitEvent("message");
        checks.Expect(!recv.empty(), "A got a recv");
        const boost::json::value msg = boost::json::parse(recv.at("text").as_string());
        checks.ExpectEq(std::string(msg.at("data").as_string()), unicode, "A's data");
        checks.ExpectEq(msg.at("id_orig").as_int64(), std::int64_t(21), "A's id_orig");

        // Both sides were told of the other's application (RemoteSideStatus).
        checks.Expect(WaitEntry(f.log.lines, [](const std::string& e) {
                          return e.find("Plugin.WsLeg.Proto|Tx|") != std::string::npos &&
                                 e.find("\"remote_connected\": true") != std::string::npos;
                      }) >= 0,
                      "A told that B is there");
    });
}

// A short loss of the plug-in side's client loses nothing: what the desktop
// sends meanwhile is buffered and reaches the client that comes back, in
// order, and the desktop never hears that the application left.
TEST(ChainTests, ShortLossOfTheLocalClientLosesNoMessage)
{
    WithConfig("OrvVdiJsReconnIntervalMs = 60000\n", [](ChildChecks& checks) {
        ChainFixture f;
        AppClients a;
        AppClients b;
        ConnectBoth(f, a, b, checks);

        a.Drop(0);
        checks.Expect(WaitEntry(f.log.lines, "Plugin.WsSrv|Warning|Client error: ") >= 0, "loss seen");
        for (int id = 1; id <= 3; ++id) b.Send(0, Utils::Utf8ToWstring(SendMsg(id, "m" + std::to_string(id))));
        checks.Expect(WaitEntry(f.log.lines, "send is buffered, chars") >= 0 &&
                          TestSupport::WaitUntil([&] { return CountEntries(f.log.lines, "send is buffered") >= 3; }),
                      "buffered");

        a.Connect(f.pluginPort);
        checks.Expect(WaitRecvs(a, 1, 3), "all three after the return");
        checks.ExpectEq(Recvs(a, 1), std::vector<std::string>{"1 m1", "2 m2", "3 m3"}, "in order");
        checks.ExpectEq(CountEntries(f.log.lines, "Plugin|Info|WsState: Disconnected"), std::size_t(0), "no loss seen");
    });
}

// Bad input on one side never stops the rest: an unreadable text of client A
// is answered with one "error" while the next "send" still reaches B.
TEST(ChainTests, UnreadableTextDoesNotStopTheTraffic)
{
    WithConfig("", [](ChildChecks& checks) {
        ChainFixture f;
        AppClients a;
        AppClients b;
        ConnectBoth(f, a, b, checks);
        a.Send(0, L"{\"ver\":\"1.1\",");
        a.Send(0, Utils::Utf8ToWstring(SendMsg(5, "after")));
        checks.Expect(WaitRecvs(b, 0, 1), "B got the good one");
        checks.ExpectEq(Recvs(b, 0), std::vector<std::string>{"5 after"}, "B's recv");
        checks.Expect(WaitEntry(a.journal, "\"bad_msg_format\"") >= 0, "A got the error");
    });
}
