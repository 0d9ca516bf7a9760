#include "SessTranspLayer/StlConnection.h"

#include "SessTranspLayer/StlLoopback.h"
#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using StlTest::Param;
    using StlTest::StlPair;

    // A connection lives on the thread that made it: each of its entries,
    // the owner's calls and the transport's events, called on another thread
    // is the fatal assert "Current()" before it touches anything.
    TEST(StlThreadAffinityDeath, EveryEntryOnAnotherThreadIsFatal)
    {
        struct Entry
        {
            std::string name;
            std::function<void(StlPair&)> call;  // on the test's thread, not the pair's
        };
        const std::vector<Entry> entries = {
            {"Connect", [](StlPair& pair) { pair.client->Connect(); }},
            {"Disconnect", [](StlPair& pair) { pair.client->Disconnect(); }},
            {"Send", [](StlPair& pair) { pair.client->Send(Utils::ByteArray("data", 4)); }},
            {"AbandonSends", [](StlPair& pair) { pair.client->AbandonSends(); }},
            {"IsConnected", [](StlPair& pair) { pair.client->IsConnected(); }},
            {"HasSendRoom", [](StlPair& pair) { pair.client->HasSendRoom(); }},
            {"GetSrcId", [](StlPair& pair) { pair.client->GetSrcId(); }},
            {"GetStats", [](StlPair& pair) { pair.client->GetStats(); }},
            {"GetRawPacketToSend", [](StlPair& pair) { pair.client->GetRawPacketToSend(Utils::ByteArray("x", 1)); }},
            {"transport connected", [](StlPair& pair) { pair.clientEnd->ReportConnected(); }},
            {"transport data", [](StlPair& pair) { pair.clientEnd->Deliver(Utils::ByteArray("x", 1)); }},
            {"transport error", [](StlPair& pair) { pair.clientEnd->ReportError(L"gone"); }},
            {"transport room", [](StlPair& pair) { pair.clientEnd->GiveRoom(1); }},
        };
        std::vector<TestSupport::DeathCase> cases;
        for (const Entry& entry : entries)
        {
            cases.push_back({entry.name,
                             [call = entry.call] {
                                 StlPair pair(Param(true), Param(false), false);
                                 call(pair);
                             },
                             SIGTERM, testing::HasSubstr(">>>\nCurrent()\n<<<\n")});
        }
        TestSupport::ExpectDeaths(cases);
    }

    // The bound of the unsent packets has no default: an owner that states
    // none is refused at once, rather than every Send finding no room.
    TEST(StlThreadAffinityDeath, ConnectionWithoutItsUnsentBoundIsRefused)
    {
        TestSupport::ExpectDeath(
            [] {
                SessTranspLayer::StlConnectionParam unbound = Param(true);
                unbound.unsentBound = {};
                StlPair pair(unbound, Param(false), false);
            },
            SIGTERM, testing::HasSubstr("param.unsentBound.items > 0 && param.unsentBound.bytes > 0"));
    }
}
