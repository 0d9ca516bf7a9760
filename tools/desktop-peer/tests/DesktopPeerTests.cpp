// desktop-peer as a program: two of them joined by the wire, one playing the
// remote-desktop client's side (--listen), the other the desktop; a local
// application at each end (ours on the host side, Node's ws on the
// desktop). Messages cross both ways, through the desktop-side channel
// server's polling, above the compression threshold too; the debug marker
// reaches the other side; a bad command line is refused.

#include "NodePeer.h"
#include "OrvaneVdi/Common/BridgeTestKit.h"
#include "Support/ChildProcess.h"
#include "Utils/StringUtils.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildProcess;

    std::vector<std::string> PeerArgs(std::vector<std::string> args)
    {
        std::vector<std::string> all;
        all.reserve(args.size() + 1);
        all.emplace_back(ZEV_DESKTOP_PEER);
        std::move(args.begin(), args.end(), std::back_inserter(all));
        return all;
    }

    // The number after "desktop-peer <what> " on the peer's output; -1 when
    // no such line comes.
    int WaitPort(ChildProcess& peer, const std::string& what)
    {
        const std::string prefix = "desktop-peer " + what + " ";
        const auto line = peer.WaitForLine(prefix);
        return line ? std::stoi(line->substr(prefix.size())) : -1;
    }

    std::optional<int> Stop(ChildProcess& peer)
    {
        peer.Signal(SIGTERM);
        return peer.WaitExit();
    }

    std::string SendMsg(std::int64_t id, const std::string& data)
    {
        return boost::json::serialize(boost::json::object{{"ver", "1.1"}, {"type", "send"}, {"id", id}, {"data", data}});
    }

    // The JSON object of a journal entry "<client> text <json>", if it is one.
    boost::json::object Message(const std::string& entry)
    {
        const std::string::size_type at = entry.find(" text ");
        if (at == std::string::npos) return boost::json::object();
        boost::system::error_code ec;
        boost::json::value v = boost::json::parse(entry.substr(at + 6), ec);
        return !ec && v.is_object() ? v.as_object() : boost::json::object();
    }

    TEST(DesktopPeerTests, RefusesABadCommandLine)
    {
        const std::vector<std::vector<std::string>> cases = {
            {}, {"--listen", "--host-port", "5"}, {"--host-port", "0"}, {"--host-port", "x"}, {"--listen", "--corrupt"},
            {"--listen", "--bogus"},
        };
        for (const std::vector<std::string>& args : cases)
        {
            SCOPED_TRACE(testing::PrintToString(args));
            ChildProcess peer(PeerArgs(args));
            EXPECT_EQ(peer.WaitExit(), 2);
            EXPECT_EQ(peer.Lines().size(), 0u);
        }
    }

    TEST(DesktopPeerTests, MessagesCrossBetweenTheTwoSidesOfTheWire)
    {
        for (const bool debugMarker : {false, true})
        {
            SCOPED_TRACE(debugMarker ? "debug marker" : "no marker");
            ChildProcess host(PeerArgs({"--listen", "--log"}));
            const int wirePort = WaitPort(host, "wire-port");
            ASSERT_GT(wirePort, 0);
            const int hostWs = WaitPort(host, "ws-port");
            ASSERT_GT(hostWs, 0);
            std::vector<std::string> deskArgs = {"--host-port", std::to_string(wirePort)};
            if (debugMarker) deskArgs.push_back("--debug-marker");
            ChildProcess desktop(PeerArgs(deskArgs));
            const int deskWs = WaitPort(desktop, "ws-port");
            ASSERT_GT(deskWs, 0);

            BridgeTest::AppClients a;
            a.Connect(hostWs);
            WsTest::NodePeer b({"client", "ws://127.0.0.1:" + std::to_string(deskWs)});
            ASSERT_FALSE(b.WaitEvent("open").empty());
            // The host's application hears that the channel is up and the
            // desktop's application is there.
            ASSERT_GE(BridgeTest::WaitEntry(a.journal, [](const std::string& e) {
                          const boost::json::object m = Message(e);
                          return m.if_contains("type") && m.at("type") == "transport_state" &&
                                 m.at("connected") == true && m.at("remote_connected") == true;
                      }),
                      0)
                << BridgeTest::Dump(a.journal);

            a.Send(0, Utils::Utf8ToWstring(SendMsg(7, "hello desktop")));
            boost::json::object recv;
            for (int i = 0; i < 8 && (recv.empty() || recv.at("text").as_string().find("\"recv\"") == std::string::npos);
                 ++i)
                recv = b.WaitEvent("message");
            ASSERT_FALSE(recv.empty());
            const boost::json::value got = boost::json::parse(recv.at("text").as_string());
            EXPECT_EQ(got.at("data").as_string(), "hello desktop");
            EXPECT_EQ(got.at("id_orig").as_int64(), 7);

            const std::string big = BridgeTest::Noise(20000);
            b.Command({{"cmd", "send"}, {"binary", false}, {"text", SendMsg(8, big)}});
            const int at = BridgeTest::WaitEntry(a.journal, [](const std::string& e) {
                const boost::json::object m = Message(e);
                return m.if_contains("type") && m.at("type") == "recv";
            });
            ASSERT_GE(at, 0) << BridgeTest::Dump(a.journal);
            const boost::json::object bigRecv = Message(a.journal.Entries()[std::size_t(at)]);
            EXPECT_EQ(bigRecv.at("data").as_string(), big);
            EXPECT_EQ(bigRecv.at("id_orig").as_int64(), 8);

            // The marker came with the desktop's first status, before anything above.
            if (debugMarker)
                EXPECT_TRUE(host.WaitForLine(TestSupport::Contains("EnableLogDebugMode"), "the debug marker"));
            else
                EXPECT_EQ(host.CountLines(TestSupport::Contains("EnableLogDebugMode")), 0u);
            EXPECT_EQ(Stop(desktop), 0);
            EXPECT_EQ(Stop(host), 0);
            EXPECT_TRUE(desktop.WaitForLine("desktop-peer stopped"));
        }
    }
}
