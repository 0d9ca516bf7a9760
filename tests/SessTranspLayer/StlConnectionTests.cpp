#include "SessTranspLayer/StlConnection.h"

#include "SessTranspLayer/IdGen.h"
#include "SessTranspLayer/StlLoopback.h"
#include "Support/ProcessStartup.h"
#include "Support/WaitUntil.h"
#include "Platform/PlatformTime.h"
#include "iCore/MsgThreadRegistry.h"
#include "iCore/MsgTimerEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using SessTranspLayer::StlCmd;
    using SessTranspLayer::StlPacket;
    using SessTranspLayer::StlPacketSerializer;
    using StlTest::Param;
    using StlTest::StlPair;

    Utils::ByteArray Pattern(std::size_t size, int seed)
    {
        Utils::ByteArray a(size);
        a.Resize(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            a.Data()[i] = static_cast<Platform::byte>((i * 131 + seed * 7) & 0xFF);
        }
        return a;
    }

    std::vector<std::string> Entries(const StlTest::StlRecorder& r)
    {
        return r.journal.Entries();
    }

    std::vector<std::uint16_t> Commands(const std::vector<StlPacket>& packets)
    {
        std::vector<std::uint16_t> cmds;
        for (const StlPacket& p : packets)
        {
            cmds.push_back(p.m_cmd);
        }
        return cmds;
    }

    // A ping period that no test outlasts, for tests that count packets or
    // keep a thread busy for longer than a ping's answer may take.
    constexpr std::uint32_t c_noPingMs = 3600 * 1000;

    // Runs `step` on the pair's thread every 20 ms until `spanMs` have passed
    // (a steady stream), and returns once it has stopped.
    testing::AssertionResult EveryTwentyMs(StlPair& pair, std::uint32_t spanMs, const std::function<void()>& step)
    {
        std::unique_ptr<iCore::MsgTimerEx> pacer;
        bool done = false;
        pair.Run([&] {
            const Platform::dword start = Platform::GetSystemTickCount();
            pacer = std::make_unique<iCore::MsgTimerEx>(iCore::CurrentMsgThread());
            pacer->Start(
                [&, start] {
                    step();
                    if (Platform::GetSystemTickCount() - start > spanMs)
                    {
                        pacer->Stop();
                        done = true;
                    }
                },
                20, true);
        });
        const testing::AssertionResult finished = TestSupport::WaitUntil([&] {
            bool stopped = false;
            pair.Run([&] { stopped = done; });
            return stopped;
        });
        pair.Run([&] { pacer.reset(); });
        return finished;
    }

    TEST(StlConnectionTests, PeersConnectAndCarryEveryMessageOnceInOrderBothWays)
    {
        StlPair pair(Param(true, 2000, c_noPingMs), Param(false, 2000, c_noPingMs));
        ASSERT_TRUE(pair.WaitConnected());

        // Sizes around the segmentation limit: 1528 bytes of data make a
        // packet of exactly 1560 bytes.
        const std::vector<std::size_t> sizes = {1, 100, 1527, 1528, 1529, 3056, 3057, 16384, 1024 * 1024};
        pair.Run([&] {
            for (std::size_t i = 0; i < sizes.size(); ++i)
            {
                pair.client->Send(Pattern(sizes[i], static_cast<int>(i)));
                pair.server->Send(Pattern(sizes[i], static_cast<int>(i) + 100));
            }
        });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(1 + sizes.size()));
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(1 + sizes.size()));
        pair.Run([&] {
            ASSERT_EQ(pair.serverOwner.received.size(), sizes.size());
            ASSERT_EQ(pair.clientOwner.received.size(), sizes.size());
            for (std::size_t i = 0; i < sizes.size(); ++i)
            {
                EXPECT_EQ(pair.serverOwner.received[i], Pattern(sizes[i], static_cast<int>(i))) << sizes[i];
                EXPECT_EQ(pair.clientOwner.received[i], Pattern(sizes[i], static_cast<int>(i) + 100)) << sizes[i];
            }
            // Every chunk at most the packet size; a full packet in one chunk.
            std::size_t fullPacketChunks = 0;
            for (const Utils::ByteArray& chunk : pair.clientEnd->sent)
            {
                EXPECT_LE(chunk.Size(), 1560u);
                fullPacketChunks += chunk.Size() == 1560 ? 1 : 0;
            }
            EXPECT_GT(fullPacketChunks, 0u);
            // One send sample per packet: connect plus the data packets.
            EXPECT_EQ(pair.client->GetStats().send.Count(), 1 + sizes.size());
            EXPECT_EQ(pair.client->GetStats().sessions, 1);
            EXPECT_EQ(pair.server->GetStats().sessions, 1);
        });
    }

    TEST(StlConnectionTests, PacketOfExactlyThePacketSizeGoesInOneChunkAndOneMoreByteInTwo)
    {
        StlPair pair(Param(true), Param(false));
        ASSERT_TRUE(pair.WaitConnected());
        pair.Run([&] {
            pair.clientEnd->sent.clear();
            pair.client->Send(Pattern(1528, 1));
            ASSERT_EQ(pair.clientEnd->sent.size(), 1u);
            EXPECT_EQ(pair.clientEnd->sent[0].Size(), 1560u);
            pair.client->Send(Pattern(1529, 2));
            ASSERT_EQ(pair.clientEnd->sent.size(), 3u);
            EXPECT_EQ(pair.clientEnd->sent[1].Size(), 1560u);
            EXPECT_EQ(pair.clientEnd->sent[2].Size(), 1u);
        });
    }

    TEST(StlConnectionTests, EitherEndClosesAndThePeerConfirms)
    {
        struct Case
        {
            bool byClient;
            std::vector<std::string> client;
            std::vector<std::string> server;
        };
        const std::vector<Case> cases = {
            {true, {"connected", "disc dcDiscByUser"}, {"connected", "disc dcDiscRemote"}},
            {false, {"connected", "disc dcDiscRemote"}, {"connected", "disc dcDiscByUser"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.byClient);
            StlPair pair(Param(true), Param(false));
            ASSERT_TRUE(pair.WaitConnected());
            pair.Run([&] { (c.byClient ? pair.client : pair.server)->Disconnect(); });
            ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));
            ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(2));
            pair.Run([&] {
                EXPECT_FALSE(pair.client->IsConnected());
                EXPECT_FALSE(pair.server->IsConnected());
                // A client stays closed until its owner connects again.
                pair.client->Send(Pattern(10, 1));
                pair.client->Connect();
            });
            ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(3));
            EXPECT_EQ(Entries(pair.clientOwner), (std::vector<std::string>{c.client[0], c.client[1], "connected"}));
            EXPECT_EQ(Entries(pair.serverOwner).at(1), c.server[1]);
        }
    }

    // An end asks to close while the peer's data is on its way: the peer
    // wrote it in the open session, before it heard the request, and the
    // owner gets it before its Disconnected.
    TEST(StlConnectionTests, DataThePeerSentBeforeItHeardTheCloseIsDelivered)
    {
        for (const bool byClient : {true, false})
        {
            SCOPED_TRACE(byClient);
            StlPair pair(Param(true), Param(false));
            ASSERT_TRUE(pair.WaitConnected());
            const StlTest::StlRecorder& closing = byClient ? pair.clientOwner : pair.serverOwner;
            pair.Run([&] {
                // Deliveries are posted: the data is on its way when the close begins.
                (byClient ? pair.server : pair.client)->Send(Pattern(100, 1));
                (byClient ? pair.client : pair.server)->Disconnect();
            });
            ASSERT_TRUE(closing.journal.WaitForSize(3));
            EXPECT_EQ(Entries(closing), (std::vector<std::string>{"connected", "data 100", "disc dcDiscByUser"}));
        }
    }

    TEST(StlConnectionTests, ClientRetriesConnectInTheSameSessionWhileTheServerIsSilent)
    {
        StlPair pair(Param(true, 40), Param(false), false);
        pair.Run([&] {
            pair.clientEnd->toPeer = [](Utils::ByteArray&) { return false; };
            pair.clientEnd->ReportConnected();
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            std::size_t n = 0;
            pair.Run([&] { n = pair.clientEnd->sent.size(); });
            return n >= 3;
        }));
        pair.Run([&] {
            const std::vector<StlPacket> packets = pair.clientEnd->SentPackets();
            for (std::size_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(packets[i].m_cmd, StlCmd::cmdConnect);
                EXPECT_EQ(packets[i].m_packetNum, i);
                EXPECT_EQ(packets[i].m_sessionId, packets[0].m_sessionId);
                EXPECT_EQ(packets[i].m_srcId, pair.client->GetSrcId());
            }
        });
        EXPECT_EQ(pair.clientOwner.journal.Size(), 0u);
    }

    TEST(StlConnectionTests, MissingAnswersEndTheSessionWithResponseTimeout)
    {
        struct Case
        {
            std::string name;
            bool silenceServer;  // else the client falls silent
        };
        for (const Case& c : std::vector<Case>{{"pong missing: the client restarts", true},
                                               {"pings missing: the server's watchdog", false}})
        {
            SCOPED_TRACE(c.name);
            StlPair pair(Param(true, 60, 60), Param(false, 60, 60));
            ASSERT_TRUE(pair.WaitConnected());
            pair.Run([&] {
                (c.silenceServer ? pair.serverEnd : pair.clientEnd)->toPeer = [](Utils::ByteArray&) { return false; };
            });
            StlTest::StlRecorder& loser = c.silenceServer ? pair.clientOwner : pair.serverOwner;
            ASSERT_TRUE(loser.journal.WaitForSize(2));
            EXPECT_EQ(loser.journal.Entries()[1], "disc dcRspTimeout");
            if (c.silenceServer)
            {
                // The client starts a new session with a new id at once.
                ASSERT_TRUE(TestSupport::WaitUntil([&] {
                    std::set<std::uint32_t> ids;
                    pair.Run([&] {
                        for (const StlPacket& p : pair.clientEnd->SentPackets())
                        {
                            if (p.m_cmd == StlCmd::cmdConnect)
                            {
                                ids.insert(p.m_sessionId);
                            }
                        }
                    });
                    return ids.size() >= 2;
                }));
            }
        }
    }

    // Stray bytes and stalled fragments while connected: this end sends
    // cmdDisc and closes with the cause; the client then starts anew.
    TEST(StlConnectionTests, DamagedInputWhileConnectedClosesTheSession)
    {
        struct Case
        {
            std::string name;
            std::function<void(StlPair&)> inject;
            std::string cause;
        };
        const auto dataPacket = [](StlPair& pair) {
            // A packet the server would send next, with its numbering.
            return pair.server->GetRawPacketToSend(Utils::ByteArray(std::string("late")));
        };
        const std::vector<Case> cases = {
            {"stray bytes before a valid packet",
             [&](StlPair& pair) {
                 Utils::ByteArray bytes(std::string("junk"));
                 bytes.Append(dataPacket(pair), true);
                 pair.clientEnd->Inject(bytes);
             },
             "disc dcBadPacket"},
            {"half a packet, then nothing",
             [&](StlPair& pair) {
                 const Utils::ByteArray packet = dataPacket(pair);
                 pair.clientEnd->Inject(Utils::ByteArray(packet.Data(), 20));
             },
             "disc dcPacketRecvTimeout"},
            {"a packet of the session with a wrong number",
             [&](StlPair& pair) {
                 dataPacket(pair);  // uses up a number
                 pair.clientEnd->Inject(dataPacket(pair));
             },
             "disc dcWrongHeader"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SessTranspLayer::StlConnectionParam client = Param(true);
            client.fragmentTimeoutMs = 50;
            StlPair pair(client, Param(false));
            ASSERT_TRUE(pair.WaitConnected());
            pair.Run([&] {
                pair.clientEnd->sent.clear();
                c.inject(pair);
            });
            ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(3));
            const std::vector<std::string> entries = Entries(pair.clientOwner);
            EXPECT_EQ(entries[1], c.cause);
            EXPECT_EQ(entries[2], "connected");  // a new session at once
            pair.Run([&] {
                const std::vector<std::uint16_t> cmds = Commands(pair.clientEnd->SentPackets());
                ASSERT_FALSE(cmds.empty());
                // The valid packet behind the damage is not delivered.
                EXPECT_TRUE(pair.clientOwner.received.empty());
                if (c.cause != "disc dcWrongHeader")
                {
                    EXPECT_EQ(cmds.front(), StlCmd::cmdDisc);
                }
            });
        }
    }

    // The server's packets wait on the way (its end is busy) while the
    // client's pong time-out closes the session and the client starts a new
    // one. What the server sent in the closed session, in that session's
    // order, is still delivered, also a packet the close cut in two; a packet
    // behind a lost one of that session is not (it would come out of order).
    TEST(StlConnectionTests, DataThePeerSentBeforeItHeardOfARestartIsStillDelivered)
    {
        struct Case
        {
            std::string name;
            std::size_t chunksBeforeClose;  // of the first data packet, arriving before the time-out
            std::size_t chunksLost;         // from the start of what the server sent
            std::vector<std::string> client;
        };
        // The first data packet takes 4 chunks, the second 1.
        const std::vector<std::string> delivered = {"connected", "disc dcRspTimeout", "data 5000", "data 10",
                                                    "connected"};
        const std::vector<Case> cases = {
            {"whole packets after the close", 0, 0, delivered},
            {"a packet cut in two by the close", 2, 0, delivered},
            {"a packet of the closed session lost on the way", 0, 4, {"connected", "disc dcRspTimeout", "connected"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StlPair pair(Param(true, 60, 60), Param(false, 20000, 30000));
            ASSERT_TRUE(pair.WaitConnected());
            std::vector<Utils::ByteArray> held;
            pair.Run([&] {
                pair.serverEnd->toPeer = [&held](Utils::ByteArray& chunk) {
                    held.push_back(chunk);
                    return false;
                };
                pair.server->Send(Pattern(5000, 1));
                pair.server->Send(Pattern(10, 2));
                for (std::size_t i = 0; i < c.chunksBeforeClose; ++i)
                {
                    pair.clientEnd->Inject(held.at(i));
                }
            });
            ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));
            pair.Run([&] {
                for (std::size_t i = std::max(c.chunksBeforeClose, c.chunksLost); i < held.size(); ++i)
                {
                    pair.clientEnd->Inject(held[i]);
                }
                pair.serverEnd->toPeer = nullptr;
            });
            ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(c.client.size()));
            const std::vector<std::string> entries = Entries(pair.clientOwner);
            EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + c.client.size()), c.client);
            pair.Run([&] {
                if (c.chunksLost == 0)
                {
                    ASSERT_EQ(pair.clientOwner.received.size(), 2u);
                    EXPECT_EQ(pair.clientOwner.received[0], Pattern(5000, 1));
                    EXPECT_EQ(pair.clientOwner.received[1], Pattern(10, 2));
                }
            });
        }
    }

    // The server's ping watchdog closes the session while the client, which
    // has not noticed, goes on sending in it: the server still takes that
    // data, in order, though it has no session.
    TEST(StlConnectionTests, ServerTakesDataTheClientSentAfterTheWatchdogClosedTheSession)
    {
        StlPair pair(Param(true, 20000, 30000), Param(false, 60, 60));
        ASSERT_TRUE(pair.WaitConnected());
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(2));
        EXPECT_EQ(Entries(pair.serverOwner).at(1), "disc dcRspTimeout");
        pair.Run([&] {
            EXPECT_TRUE(pair.client->IsConnected());
            pair.client->Send(Pattern(3000, 1));
            pair.client->Send(Pattern(20, 2));
        });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(4));
        EXPECT_EQ(Entries(pair.serverOwner),
                  (std::vector<std::string>{"connected", "disc dcRspTimeout", "data 3000", "data 20"}));
        pair.Run([&] {
            EXPECT_EQ(pair.serverOwner.received.at(0), Pattern(3000, 1));
            EXPECT_EQ(pair.serverOwner.received.at(1), Pattern(20, 2));
        });
    }

    // Two packets in one delivery: both are handled at once, the second not
    // held back until the next delivery.
    TEST(StlConnectionTests, PacketsDeliveredTogetherAreAllHandled)
    {
        StlPair pair(Param(true), Param(false));
        ASSERT_TRUE(pair.WaitConnected());
        pair.Run([&] {
            Utils::ByteArray both = pair.server->GetRawPacketToSend(Utils::ByteArray(std::string("one")));
            both.Append(pair.server->GetRawPacketToSend(Utils::ByteArray(std::string("two"))), true);
            pair.clientEnd->Inject(both);
        });
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(3));
        EXPECT_EQ(Entries(pair.clientOwner), (std::vector<std::string>{"connected", "data 3", "data 3"}));
    }

    TEST(StlConnectionTests, ServerRefusesAConnectWithoutSourceId)
    {
        StlPair pair(Param(true), Param(false), false);
        pair.Run([&] {
            const StlPacket bad(0, 77, 0, StlCmd::cmdConnect, Utils::ByteArray());
            pair.serverEnd->Inject(StlPacketSerializer::Serialize(bad));
        });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(1));
        EXPECT_EQ(Entries(pair.serverOwner), std::vector<std::string>{"disc dcWrongHeader"});
        pair.Run([&] {
            EXPECT_EQ(pair.server->GetStats().sessions, 1);
            EXPECT_TRUE(pair.serverEnd->sent.empty());
        });
    }

    // The bytes of the packet that `from` would send next in its session,
    // with any command value and the data given.
    Utils::ByteArray NextPacketWithCommand(SessTranspLayer::StlConnection& from, std::uint16_t cmd,
                                           const Utils::ByteArray& data)
    {
        StlPacketSerializer reader;
        const StlPacket next = *reader.ProcessData(from.GetRawPacketToSend(Utils::ByteArray())).packet;
        const StlPacket::Fields fields{next.m_srcId,
                                       next.m_sessionId,
                                       next.m_packetNum,
                                       cmd,
                                       static_cast<std::uint32_t>(data.Size()),
                                       SessTranspLayer::StlCrc32(data.Data(), data.Size()),
                                       0};
        return StlPacketSerializer::Serialize(StlPacket(fields, data));
    }

    // A packet of the session with a command above the last one (7 is
    // "nonInitialize", never sent) is taken in its place in the order: it
    // uses up its number and raises nothing, its data go nowhere, and the
    // session goes on with the packet behind it.
    TEST(StlConnectionTests, CommandsSevenAndAboveUseUpTheirNumberAndRaiseNothing)
    {
        struct Case
        {
            bool toClient;  // else to the server
            std::uint16_t cmd;
        };
        const std::vector<Case> cases = {{true, 7}, {true, 8}, {true, 65535}, {false, 7}, {false, 65535}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE((c.toClient ? "to the client, command " : "to the server, command ") + std::to_string(c.cmd));
            StlPair pair(Param(true, 20000, c_noPingMs), Param(false, 20000, c_noPingMs));
            ASSERT_TRUE(pair.WaitConnected());
            StlTest::StlRecorder& receiver = c.toClient ? pair.clientOwner : pair.serverOwner;
            pair.Run([&] {
                SessTranspLayer::StlConnection& from = c.toClient ? *pair.server : *pair.client;
                StlTest::StlLoopbackEnd& to = c.toClient ? *pair.clientEnd : *pair.serverEnd;
                to.Inject(NextPacketWithCommand(from, c.cmd, Utils::ByteArray(std::string("odd"))));
                to.Inject(from.GetRawPacketToSend(Utils::ByteArray(std::string("after"))));
            });
            ASSERT_TRUE(receiver.journal.WaitForSize(2));
            pair.Run([&] {
                EXPECT_EQ(Entries(receiver), (std::vector<std::string>{"connected", "data 5"}));
                EXPECT_EQ(receiver.received, std::vector<Utils::ByteArray>{Utils::ByteArray(std::string("after"))});
                EXPECT_TRUE((c.toClient ? pair.client : pair.server)->IsConnected());
            });
        }
    }

    // The client takes as the answer to its connect only a cmdConnected
    // numbered 0 with a session id and a source id; any other ends the
    // attempt with dcWrongHeader, and the client starts a new session at
    // once (the response time-out here is far beyond the test).
    TEST(StlConnectionTests, ClientRefusesABadAnswerToItsConnectAndStartsANewSessionAtOnce)
    {
        struct Case
        {
            std::string name;
            std::uint16_t num;
            bool sessionZero;
            bool sourceZero;
        };
        const std::vector<Case> cases = {
            {"numbered 1", 1, false, false},
            {"session id 0", 0, true, false},
            {"source id 0", 0, false, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StlPair pair(Param(true, c_noPingMs, c_noPingMs), Param(false), false);
            pair.Run([&] {
                pair.clientEnd->toPeer = [](Utils::ByteArray&) { return false; };
                pair.clientEnd->ReportConnected();
            });
            std::uint32_t first = 0;
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                pair.Run([&] {
                    if (!pair.clientEnd->sent.empty()) first = pair.clientEnd->SentPackets().at(0).m_sessionId;
                });
                return first != 0;
            }));
            pair.Run([&] {
                const StlPacket answer(c.sourceZero ? 0 : pair.server->GetSrcId(), c.sessionZero ? 0 : first, c.num,
                                       StlCmd::cmdConnected, Utils::ByteArray());
                pair.clientEnd->Inject(StlPacketSerializer::Serialize(answer));
                pair.clientEnd->toPeer = nullptr;  // the next connect reaches the server
            });
            ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));
            ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(1));
            pair.Run([&] {
                EXPECT_EQ(Entries(pair.clientOwner), (std::vector<std::string>{"disc dcWrongHeader", "connected"}));
                EXPECT_EQ(Entries(pair.serverOwner), std::vector<std::string>{"connected"});
                const std::vector<StlPacket> sent = pair.clientEnd->SentPackets();
                ASSERT_GE(sent.size(), 2u);
                EXPECT_EQ(sent[1].m_cmd, StlCmd::cmdConnect);
                EXPECT_NE(sent[1].m_sessionId, first);
                EXPECT_EQ(sent[1].m_packetNum, 0);
            });
        }
    }

    // A client that restarts (a new connection object, a new source id)
    // asks for a new session while the server still holds the old one: the
    // server closes the old session with dcWrongHeader, and the client's
    // next try, a response time-out later, opens the new one, which then
    // carries data both ways.
    TEST(StlConnectionTests, ServerClosesTheOldSessionWhenARestartedClientConnects)
    {
        StlPair pair(Param(true, 20000, c_noPingMs), Param(false, 20000, c_noPingMs));
        ASSERT_TRUE(pair.WaitConnected());
        pair.ReplaceClient(Param(true, 100, c_noPingMs));
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(3));
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));
        std::uint32_t session = 0;
        pair.Run([&] {
            EXPECT_EQ(Entries(pair.serverOwner),
                      (std::vector<std::string>{"connected", "disc dcWrongHeader", "connected"}));
            EXPECT_EQ(Entries(pair.clientOwner), (std::vector<std::string>{"connected", "connected"}));
            const std::vector<StlPacket> sent = pair.clientEnd->SentPackets();
            session = sent.back().m_sessionId;
            EXPECT_EQ(sent.back().m_srcId, pair.client->GetSrcId());
            pair.client->Send(Utils::ByteArray(std::string("up")));
            pair.server->Send(Utils::ByteArray(std::string("down")));
        });
        const std::vector<std::string> lines = pair.LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "R.StlPair.StlServer|FsmErr|Unexpected session id " + std::to_string(session)),
                  lines.end());
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(4));
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(3));
        EXPECT_EQ(pair.serverOwner.journal.At(3), "data 2");
        EXPECT_EQ(pair.clientOwner.journal.At(2), "data 4");
    }

    TEST(StlConnectionTests, ClientWaitsForItsTransportAndIsToldOfItsErrors)
    {
        StlPair pair(Param(true), Param(false), false);
        pair.Run([&] { pair.clientEnd->ReportError(L"gone"); });
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(1));
        EXPECT_EQ(Entries(pair.clientOwner), std::vector<std::string>{"disc dcTranspErr"});
        pair.Run([&] {
            EXPECT_TRUE(pair.clientEnd->sent.empty());
            pair.clientEnd->ReportConnected();
        });
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));
        EXPECT_EQ(Entries(pair.clientOwner).back(), "connected");
    }

    // Packet numbers wrap from 65535 to 0 at both ends alike; the session goes on.
    TEST(StlConnectionTests, PacketNumbersWrapAndTheSessionGoesOn)
    {
        StlPair pair(Param(true, 20000, c_noPingMs), Param(false, 20000, c_noPingMs));
        ASSERT_TRUE(pair.WaitConnected());
        const std::size_t count = 65540;
        pair.Run([&] {
            for (std::size_t i = 0; i < count; ++i)
            {
                pair.client->Send(Pattern(1, static_cast<int>(i)));
            }
        });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(1 + count));
        pair.Run([&] {
            EXPECT_EQ(pair.serverOwner.received.back(), Pattern(1, static_cast<int>(count - 1)));
            EXPECT_TRUE(pair.server->IsConnected());
            const std::vector<StlPacket> packets = pair.clientEnd->SentPackets();
            EXPECT_EQ(packets.at(65536).m_packetNum, 0);
        });
    }

    // Before a session: statistics are empty, data is dropped without using
    // a packet number, a close request changes nothing.
    TEST(StlConnectionTests, NothingGoesOutBeforeASession)
    {
        StlPair pair(Param(true), Param(false), false);
        pair.Run([&] {
            const SessTranspLayer::StlStats stats = pair.client->GetStats();
            EXPECT_EQ(stats.maxPacketSize, 1560);
            EXPECT_EQ(stats.sessions, 0);
            EXPECT_EQ(stats.ToString(), "max packet 1560 bytes; sessions 0; send N/A; recv N/A");
            pair.client->Send(Pattern(10, 1));
            pair.client->Disconnect();
            pair.server->Disconnect();
            EXPECT_TRUE(pair.clientEnd->sent.empty());
            EXPECT_TRUE(pair.serverEnd->sent.empty());
            pair.clientEnd->ReportConnected();
        });
        ASSERT_TRUE(pair.WaitConnected());
        pair.Run([&] {
            const std::vector<StlPacket> packets = pair.clientEnd->SentPackets();
            ASSERT_FALSE(packets.empty());
            EXPECT_EQ(packets[0].m_cmd, StlCmd::cmdConnect);
            EXPECT_EQ(packets[0].m_packetNum, 0);
            EXPECT_EQ(pair.serverOwner.received.size(), 0u);
        });
    }

    TEST(StlConnectionTests, SourceIdsAreNeverZeroAndStayForTheConnectionsLife)
    {
        std::set<SessTranspLayer::SrcId> ids;
        for (int i = 0; i < 1000; ++i)
        {
            EXPECT_NE(SessTranspLayer::IdGen::GenSessionId(), 0u);
            ids.insert(SessTranspLayer::IdGen::GenSrcId());
        }
        EXPECT_EQ(ids.count(0), 0u);
        EXPECT_GT(ids.size(), 990u);

        StlPair pair(Param(true), Param(false));
        ASSERT_TRUE(pair.WaitConnected());
        pair.Run([&] {
            for (const StlPacket& p : pair.clientEnd->SentPackets())
            {
                EXPECT_EQ(p.m_srcId, pair.client->GetSrcId());
            }
        });
    }

    // ---------------------------------------------------------------------
    // Flow control towards the transport.

    // A transport that takes few chunks: a packet goes only when all its
    // chunks fit, never in part; what waits goes on OnSendRoom, in order.
    TEST(StlConnectionTests, PacketsGoWholeOrWaitInOrderForRoom)
    {
        StlPair pair(Param(true), Param(false));
        ASSERT_TRUE(pair.WaitConnected());
        // 3000 bytes of data make a packet of two chunks.
        const std::size_t count = 10;
        pair.Run([&] {
            pair.clientEnd->sent.clear();
            pair.clientEnd->room = 3;
            for (std::size_t i = 0; i < count; ++i)
            {
                pair.client->Send(Pattern(3000, static_cast<int>(i)));
            }
            // One packet went, the next would not fit whole and waits.
            EXPECT_EQ(pair.clientEnd->sent.size(), 2u);
            EXPECT_EQ(*pair.clientEnd->room, 1u);
            EXPECT_TRUE(pair.client->HasSendRoom());
            pair.clientEnd->GiveRoom(4);  // room for two and a half packets
            EXPECT_EQ(pair.clientEnd->sent.size(), 6u);
            EXPECT_EQ(*pair.clientEnd->room, 1u);
            pair.clientEnd->GiveRoom(100);
            EXPECT_EQ(pair.clientEnd->sent.size(), 2 * count);
            EXPECT_EQ(pair.clientEnd->sentBeyondRoom, 0u);
        });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(1 + count));
        pair.Run([&] {
            ASSERT_EQ(pair.serverOwner.received.size(), count);
            for (std::size_t i = 0; i < count; ++i)
            {
                EXPECT_EQ(pair.serverOwner.received[i], Pattern(3000, static_cast<int>(i)));
            }
        });
        // Nothing was late: no session ended.
        EXPECT_EQ(Entries(pair.clientOwner), std::vector<std::string>{"connected"});
    }

    // HasSendRoom turns false at either bound of what waits, and SendRoom
    // follows once the transport took enough; the packets all arrive.
    TEST(StlConnectionTests, SendRoomFollowsWhenTheHoldIsBelowItsBounds)
    {
        struct Case
        {
            std::string name;
            std::size_t size;
            std::size_t toFill;  // packets that fill the hold
        };
        const Utils::QueueBounds bound = Param(true).unsentBound;
        const std::vector<Case> cases = {
            {"packets", 10, bound.items},
            {"bytes", 200 * 1024, bound.bytes / (200 * 1024) + 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StlPair pair(Param(true), Param(false));
            ASSERT_TRUE(pair.WaitConnected());
            pair.Run([&] {
                pair.clientEnd->room = 0;
                for (std::size_t i = 0; i < c.toFill; ++i)
                {
                    EXPECT_TRUE(pair.client->HasSendRoom()) << i;
                    pair.client->Send(Pattern(c.size, static_cast<int>(i)));
                }
                EXPECT_FALSE(pair.client->HasSendRoom());
                // Still taken while full.
                pair.client->Send(Pattern(c.size, static_cast<int>(c.toFill)));
                pair.clientEnd->GiveRoom(1000000);
                EXPECT_TRUE(pair.client->HasSendRoom());
            });
            ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));
            EXPECT_EQ(Entries(pair.clientOwner), (std::vector<std::string>{"connected", "room"}));
            ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(2 + c.toFill));
            pair.Run([&] {
                ASSERT_EQ(pair.serverOwner.received.size(), c.toFill + 1);
                EXPECT_EQ(pair.serverOwner.received.back(), Pattern(c.size, static_cast<int>(c.toFill)));
            });
        }
    }

    // Each Send is settled by the fates of its own chunks, whatever their
    // order: written once every chunk of it is written, lost as soon as one
    // is lost, and SendDone tells them in the order of the Sends. Abandoned,
    // the connection tells the rest at once: a Send with a chunk whose fate
    // is unknown, or still waiting for room, is lost (and never goes); fates
    // that come later tell nothing more.
    TEST(StlConnectionTests, EachSendIsSettledByTheFatesOfItsOwnChunks)
    {
        using SessTranspLayer::ChunkFate;
        constexpr ChunkFate W = ChunkFate::Written;
        constexpr ChunkFate L = ChunkFate::Lost;
        // Chunks 0 | 1 2 | 3 | 4: the second Send takes two.
        const std::vector<Utils::ByteArray> sends = {Pattern(100, 0), Pattern(2000, 1), Pattern(100, 2),
                                                     Pattern(100, 3)};
        struct Case
        {
            std::string name;
            bool hold;                        // the transport holds what it takes, until told
            std::optional<std::size_t> room;  // chunks it takes
            std::vector<std::pair<std::size_t, ChunkFate>> fates;  // of the chunks held, by index
            std::vector<bool> told;           // of each Send once the fates are told
            std::vector<bool> abandoned;      // once the connection is abandoned
        };
        const std::vector<Case> cases = {
            {"written at once, inside Send", false, {}, {}, {true, true, true, true}, {true, true, true, true}},
            {"written backwards: nothing is told before the first",
             true,
             {},
             {{4, W}, {3, W}, {2, W}, {1, W}},
             {},
             {false, true, true, true}},
            {"written in any order", true, {}, {{2, W}, {0, W}, {4, W}, {1, W}, {3, W}}, {true, true, true, true},
             {true, true, true, true}},
            {"a chunk of a two-chunk Send lost", true, {}, {{0, W}, {1, W}, {2, L}, {3, W}}, {true, false, true},
             {true, false, true, false}},
            {"its first chunk lost, its second written later", true, {}, {{1, L}, {0, W}, {2, W}, {3, W}, {4, W}},
             {true, false, true, true}, {true, false, true, true}},
            {"the last Send waits for room", true, 4, {{0, W}, {1, W}, {2, W}, {3, W}}, {true, true, true},
             {true, true, true, false}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StlPair pair(Param(true, 20000, c_noPingMs), Param(false, 20000, c_noPingMs));
            ASSERT_TRUE(pair.WaitConnected());
            pair.Run([&] {
                // Chunks written out of order would reset the peer's session.
                pair.clientEnd->toPeer = [](Utils::ByteArray&) { return false; };
                pair.clientEnd->holdWrites = c.hold;
                pair.clientEnd->room = c.room;
                for (const Utils::ByteArray& data : sends)
                {
                    pair.client->Send(data);
                }
                for (const auto& [chunk, fate] : c.fates)
                {
                    pair.clientEnd->TellFate(chunk, fate);
                }
                EXPECT_EQ(pair.clientOwner.outcomes, c.told);
                const std::size_t sent = pair.clientEnd->sent.size();
                pair.client->AbandonSends();
                EXPECT_EQ(pair.clientOwner.outcomes, c.abandoned);
                pair.clientEnd->WriteHeld();
                pair.clientEnd->GiveRoom(100);
                EXPECT_EQ(pair.clientOwner.outcomes, c.abandoned);
                EXPECT_EQ(pair.clientEnd->sent.size(), sent);
            });
        }
    }

    // A request that waits for room is timed from when it goes: a ping held
    // longer than the response time-out does not end the session.
    TEST(StlConnectionTests, AnswerIsTimedFromWhenTheRequestWent)
    {
        StlPair pair(Param(true, 100, 150), Param(false, 20000, 30000));
        ASSERT_TRUE(pair.WaitConnected());
        pair.Run([&] { pair.clientEnd->room = 0; });
        // Two pings wait, well past the response time-out.
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool held = false;
            pair.Run([&] { held = pair.client->GetStats().send.Count() >= 3; });
            return held;
        }));
        pair.Run([&] { pair.clientEnd->GiveRoom(1000); });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool ponged = false;
            pair.Run([&] { ponged = pair.server->GetStats().send.Count() >= 3; });
            return ponged;
        }));
        EXPECT_EQ(Entries(pair.clientOwner), std::vector<std::string>{"connected"});
    }

    // The client's pings stay unwritten in its own transport (a channel that
    // does not take its queue) for longer than the response time-out: no
    // answer can have come, and the session stays up. Once they are written,
    // the answers are timed: they come, or a silent server is still found.
    // Pings that are never written are given up on after the response
    // time-out and the ping period, when the server would have given up.
    TEST(StlConnectionTests, AnswerIsTimedFromWhenTheRequestLeftThisEnd)
    {
        enum class Then
        {
            Answered,
            Silent,
            NeverWritten,
        };
        struct Case
        {
            std::string name;
            Then then;
            std::vector<std::string> client;  // what the client's owner hears in the end
        };
        const std::vector<Case> cases = {
            {"written late, answered", Then::Answered, {"connected"}},
            {"written late, never answered", Then::Silent, {"connected", "disc dcRspTimeout"}},
            {"never written", Then::NeverWritten, {"connected", "disc dcRspTimeout"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Response time-out 400 ms, pings every 1000 ms: held for 1400 ms
            // a ping is given up on.
            StlPair pair(Param(true, 400, 1000), Param(false, 20000, 30000));
            ASSERT_TRUE(pair.WaitConnected());
            std::uint64_t pongsBefore = 0;
            pair.Run([&] {
                pair.clientEnd->holdWrites = true;
                pongsBefore = pair.server->GetStats().send.Count();
            });
            // Two pings held: the first one for a ping period.
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool held = false;
                pair.Run([&] { held = pair.clientEnd->UnwrittenChunks() >= 2; });
                return held;
            }));
            EXPECT_EQ(Entries(pair.clientOwner), std::vector<std::string>{"connected"});
            pair.Run([&] {
                if (c.then == Then::Silent)
                {
                    pair.serverEnd->toPeer = [](Utils::ByteArray&) { return false; };
                }
                if (c.then != Then::NeverWritten)
                {
                    pair.clientEnd->holdWrites = false;
                    pair.clientEnd->WriteHeld();
                }
            });
            if (c.then == Then::Answered)
            {
                // The held pings and the next one are answered in time.
                ASSERT_TRUE(TestSupport::WaitUntil([&] {
                    bool answered = false;
                    pair.Run([&] { answered = pair.server->GetStats().send.Count() >= pongsBefore + 3; });
                    return answered;
                }));
            }
            else
            {
                ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(c.client.size()));
            }
            const std::vector<std::string> entries = Entries(pair.clientOwner);
            EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + std::min(entries.size(),
                                                                                          c.client.size())),
                      c.client);
            if (c.then == Then::Answered)
            {
                EXPECT_EQ(entries.size(), c.client.size());
            }
        }
    }

    // The server's packets wait on the way behind its own data: its end
    // passes one chunk on every 20 ms while the server sends one, and starts
    // 40 chunks behind, so each pong comes some 800 ms late, past the
    // client's response time-out, while the server's data keeps coming. A
    // peer that is sending is alive: the session stays up and all arrives.
    TEST(StlConnectionTests, AnswerMayComeLateBehindThePeersData)
    {
        std::deque<Utils::ByteArray> onTheWay;  // outlives the pair, whose filter fills it
        StlPair pair(Param(true, 300, 400), Param(false, 20000, 30000));
        ASSERT_TRUE(pair.WaitConnected());
        std::size_t sent = 0;
        pair.Run([&] {
            pair.serverEnd->toPeer = [&onTheWay](Utils::ByteArray& chunk) {
                onTheWay.push_back(chunk);
                return false;
            };
            for (; sent < 40; ++sent)
            {
                pair.server->Send(Pattern(100, static_cast<int>(sent)));
            }
        });
        ASSERT_TRUE(EveryTwentyMs(pair, 2000, [&] {
            pair.server->Send(Pattern(100, static_cast<int>(sent)));
            ++sent;
            pair.clientEnd->Inject(onTheWay.front());
            onTheWay.pop_front();
        }));
        std::size_t count = 0;
        pair.Run([&] {
            pair.serverEnd->toPeer = nullptr;
            for (const Utils::ByteArray& chunk : onTheWay)
            {
                pair.clientEnd->Inject(chunk);
            }
            onTheWay.clear();
            count = sent;
        });
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(1 + count));
        std::vector<std::string> expected(1 + count, "data 100");
        expected.front() = "connected";
        EXPECT_EQ(Entries(pair.clientOwner), expected);
    }

    // The client sends data, but no ping, for longer than the server's ping
    // watchdog: a client that is sending is alive (its ping may wait behind
    // its data), and the session stays up. Once the client falls silent, the
    // watchdog ends the session.
    TEST(StlConnectionTests, ServerWatchdogWaitsWhileTheClientSends)
    {
        constexpr std::uint32_t c_respMs = 150;
        constexpr std::uint32_t c_pingMs = 150;  // the watchdog: 300 ms
        StlPair pair(Param(true, 20000, c_noPingMs), Param(false, c_respMs, c_pingMs));
        ASSERT_TRUE(pair.WaitConnected());
        // Every 20 ms a packet, for twice the watchdog's span.
        std::size_t sent = 0;
        ASSERT_TRUE(EveryTwentyMs(pair, 2 * (c_respMs + c_pingMs), [&] {
            pair.client->Send(Pattern(100, static_cast<int>(sent)));
            ++sent;
        }));
        std::size_t count = 0;
        pair.Run([&] { count = sent; });
        // The session ended after the last packet, not while they came.
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(count + 2));
        std::vector<std::string> expected(count + 2, "data 100");
        expected.front() = "connected";
        expected.back() = "disc dcRspTimeout";
        EXPECT_EQ(Entries(pair.serverOwner), expected);
    }

    // The server's answer to the connect is lost: the client asks again, in
    // the same session, every response time-out. A client that asks to
    // connect is not in the session: its retries do not keep the server's
    // watchdog from ending it.
    TEST(StlConnectionTests, ConnectRetriesDoNotKeepTheServerWatchdogAway)
    {
        StlPair pair(Param(true, 60, c_noPingMs), Param(false, 100, 100));
        pair.Run([&] { pair.serverEnd->toPeer = [](Utils::ByteArray&) { return false; }; });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(2));
        EXPECT_EQ(Entries(pair.serverOwner), (std::vector<std::string>{"connected", "disc dcRspTimeout"}));
    }

    // ---------------------------------------------------------------------
    // A packet cut short on the wire never wedges the server's reader: in
    // each state it is dropped after the fragment time-out, and the next
    // session opens.
    TEST(StlConnectionTests, HalfAPacketIsDroppedInEveryStateOfTheServer)
    {
        struct Case
        {
            std::string name;
            // Brings the server into the state and writes half a packet to it.
            std::function<void(StlPair&, const Utils::ByteArray& half)> inject;
        };
        const std::vector<Case> cases = {
            {"waiting for a session",
             [](StlPair& pair, const Utils::ByteArray& half) {
                 pair.Run([&] {
                     pair.serverEnd->Inject(half);
                     pair.clientEnd->ReportConnected();
                 });
             }},
            {"connected",
             [](StlPair& pair, const Utils::ByteArray& half) {
                 ASSERT_TRUE(pair.WaitConnected());
                 pair.Run([&] { pair.serverEnd->Inject(half); });
                 // The server ends the session; the client reconnects.
                 ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));
                 pair.Run([&] { pair.client->Connect(); });
             }},
            {"waiting for the close to be confirmed",
             [](StlPair& pair, const Utils::ByteArray& half) {
                 ASSERT_TRUE(pair.WaitConnected());
                 pair.Run([&] {
                     // The client's confirmation is lost: the server waits.
                     pair.clientEnd->toPeer = [](Utils::ByteArray&) { return false; };
                     pair.server->Disconnect();
                     pair.serverEnd->Inject(half);
                 });
                 // The client closed on the request; after the server's time-out
                 // it opens the next session.
                 ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(2));
                 pair.Run([&] {
                     pair.clientEnd->toPeer = nullptr;
                     pair.client->Connect();
                 });
             }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SessTranspLayer::StlConnectionParam server = Param(false, 300, 30000);
            server.fragmentTimeoutMs = 50;
            StlPair pair(Param(true, 300, 30000), server, c.name != "waiting for a session");
            // The start of a long packet: its header announces far more than
            // the connect retries that follow would ever fill.
            const StlPacket longPacket(12345, 777, 0, StlCmd::cmdData, Pattern(200000, 1));
            const Utils::ByteArray raw = StlPacketSerializer::Serialize(longPacket);
            c.inject(pair, Utils::ByteArray(raw.Data(), 1000));
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                const std::vector<std::string> e = Entries(pair.serverOwner);
                return std::count(e.begin(), e.end(), "connected") == (c.name == "waiting for a session" ? 1 : 2);
            }));
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool up = false;
                pair.Run([&] { up = pair.client->IsConnected() && pair.server->IsConnected(); });
                return up;
            }));
        }
    }

    // ---------------------------------------------------------------------
    // The log lines of the session connection, as "<node>|<tag>|<text>".

    constexpr const char* Client = "R.StlPair.StlClient|";
    constexpr const char* Server = "R.StlPair.StlServer|";

    std::string Line(const char* node, const std::string& tagAndText)
    {
        return node + tagAndText;
    }

    // The lines of one node, without the log tree's own notes.
    std::vector<std::string> LinesOf(const std::vector<std::string>& lines, const char* node)
    {
        std::vector<std::string> res;
        for (const std::string& l : lines)
        {
            if (l.rfind(node, 0) == 0 && l.find("|LogInfo|") == std::string::npos)
            {
                res.push_back(l);
            }
        }
        return res;
    }

    // A session opened, used and closed by the client: every line of both
    // ends, in order (long time-outs keep timers out of it).
    TEST(StlConnectionTests, SessionLifeIsLoggedAtBothEnds)
    {
        StlPair pair(Param(true, 20000, 30000), Param(false, 20000, 30000));
        ASSERT_TRUE(pair.WaitConnected());
        pair.Run([&] { pair.client->Send(Pattern(10, 1)); });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(2));
        pair.Run([&] { pair.client->Disconnect(); });
        ASSERT_TRUE(pair.serverOwner.journal.WaitForSize(3));
        ASSERT_TRUE(pair.clientOwner.journal.WaitForSize(2));

        std::string session;
        std::string clientId;
        std::string serverId;
        pair.Run([&] {
            session = std::to_string(pair.clientEnd->SentPackets().at(0).m_sessionId);
            clientId = std::to_string(pair.client->GetSrcId());
            serverId = std::to_string(pair.server->GetSrcId());
        });
        const auto packet = [&](const std::string& dir, const std::string& cmd, int num, int size) {
            return "packet|" + dir + ": Cmd:" + cmd + ", SessionId:" + session + ", num:" + std::to_string(num) +
                   ", sz:" + std::to_string(size);
        };
        const std::vector<std::string> lines = pair.LogLines();
        EXPECT_EQ(LinesOf(lines, Client), (std::vector<std::string>{
                                              Line(Client, "Info|SrcId = " + clientId),
                                              Line(Client, "FsmEv|EvConnectCmd in state stInitialCli"),
                                              Line(Client, "Info|Start new session with id=" + session),
                                              Line(Client, packet("Tx", "cmdConnect", 0, 0)),
                                              Line(Client, "state|Change state: stInitialCli->stWaitConnected"),
                                              Line(Client, packet("Rx", "cmdConnected", 0, 0)),
                                              Line(Client, "FsmEv|Setup session: " + session + " with dst " + serverId),
                                              Line(Client, "FsmEv|EvConnected in state stWaitConnected"),
                                              Line(Client, "FsmEv|Start ping 30000ms"),
                                              Line(Client, "state|Change state: stWaitConnected->stConnected"),
                                              Line(Client, "Info|Session Connected"),
                                              Line(Client, "FsmEv|User SendData size 10"),
                                              Line(Client, packet("Tx", "cmdData", 1, 10)),
                                              Line(Client, "FsmEv|EvDiscUserCmd in state stConnected"),
                                              Line(Client, "FsmEv|Begin Disc flow"),
                                              Line(Client, packet("Tx", "cmdDisc", 2, 0)),
                                              Line(Client, "state|Change state: stConnected->stWaitDisc"),
                                              Line(Client, packet("Rx", "cmdDisconnected", 1, 0)),
                                              Line(Client, "FsmEv|EvDisconected in state stWaitDisc"),
                                              Line(Client, "Info|Close session: dcDiscByUser"),
                                              Line(Client, "state|Change state: stWaitDisc->stInitialCli"),
                                          }));
        EXPECT_EQ(LinesOf(lines, Server), (std::vector<std::string>{
                                              Line(Server, "Info|SrcId = " + serverId),
                                              Line(Server, packet("Rx", "cmdConnect", 0, 0)),
                                              Line(Server, "FsmEv|Setup session: " + session + " with dst " + clientId),
                                              Line(Server, "FsmEv|EvConnectPackCmd in state stInitialSrv"),
                                              Line(Server, packet("Tx", "cmdConnected", 0, 0)),
                                              Line(Server, "state|Change state: stInitialSrv->stConnected"),
                                              Line(Server, "Info|Session Connected"),
                                              Line(Server, packet("Rx", "cmdData", 1, 10)),
                                              Line(Server, "FsmEv|EvRxData in state stConnected"),
                                              Line(Server, packet("Rx", "cmdDisc", 2, 0)),
                                              Line(Server, "FsmEv|EvDiscPackCmd in state stConnected"),
                                              Line(Server, packet("Tx", "cmdDisconnected", 1, 0)),
                                              Line(Server, "Info|Close session: dcDiscRemote"),
                                              Line(Server, "state|Change state: stConnected->stInitialSrv"),
                                          }));
    }

    // Warnings, errors and recoveries: each scenario's lines appear (the
    // wait fails the test when one never does).
    TEST(StlConnectionTests, TroubleIsLoggedWithItsText)
    {
        // The session id and the peers' source ids, once the client has sent
        // its first packet.
        struct Ids
        {
            std::uint32_t session = 0;
            SessTranspLayer::SrcId client = 0;
            SessTranspLayer::SrcId server = 0;
        };
        struct Case
        {
            std::string name;
            SessTranspLayer::StlConnectionParam client;
            SessTranspLayer::StlConnectionParam server;
            bool transportConnected;
            std::function<void(StlPair&, const Ids&)> act;
            std::function<std::vector<std::string>(const Ids&)> expected;
        };
        const auto drop = [](Utils::ByteArray&) { return false; };
        const auto inject = [](StlPair& pair, const StlPacket& p) {
            pair.clientEnd->Inject(StlPacketSerializer::Serialize(p));
        };
        const auto empty = Utils::ByteArray();
        const std::vector<Case> cases = {
            {"owner data and a close request before any session", Param(true), Param(false), false,
             [](StlPair& pair, const Ids&) {
                 pair.client->Send(Pattern(10, 1));
                 pair.client->Disconnect();
             },
             [](const Ids&) {
                 return std::vector<std::string>{
                     Line(Client, "Warning|User try Send data in state stWaitTranspCli. Ignore."),
                     Line(Client, "FsmWarning|No transition for EvDiscUserCmd in state stWaitTranspCli")};
             }},
            {"a packet while no session exists", Param(true), Param(false), false,
             [&](StlPair& pair, const Ids&) { inject(pair, StlPacket(5, 77, 3, StlCmd::cmdData, empty)); },
             [](const Ids&) {
                 return std::vector<std::string>{
                     Line(Client, "Warning|Unexpected packet without curr session. Packet ignored. Rx: "
                                  "Cmd:cmdData, SessionId:77, num:3, sz:0 State: stWaitTranspCli")};
             }},
            {"transport error, then the transport connects", Param(true), Param(false), false,
             [](StlPair& pair, const Ids&) {
                 pair.clientEnd->ReportError(L"gone");
                 pair.clientEnd->ReportConnected();
             },
             [](const Ids&) {
                 return std::vector<std::string>{Line(Client, "FsmEv|Transport OnError with cause gone"),
                                                 Line(Client, "FsmEv|EvErr cause: dcTranspErr in state stWaitTranspCli"),
                                                 Line(Client, "FsmEv|Transport connected.")};
             }},
            {"a silent server: connect retried in the same session", Param(true, 40), Param(false), false,
             [&](StlPair& pair, const Ids&) {
                 pair.clientEnd->toPeer = drop;
                 pair.clientEnd->ReportConnected();
             },
             [](const Ids&) {
                 return std::vector<std::string>{
                     Line(Client, "FsmEv|Connection timeout. Try connect again."),
                     Line(Client, "FsmWarning|No transition for EvConnectCmd in state stWaitConnected")};
             }},
            {"a wrong answer to a connect", Param(true), Param(false), false,
             [&](StlPair& pair, const Ids& ids) {
                 // The connect goes out, then the answer arrives.
                 pair.clientEnd->toPeer = drop;
                 pair.clientEnd->ReportConnected();
                 inject(pair, StlPacket(ids.server, 1, 0, StlCmd::cmdPing, empty));
             },
             [](const Ids&) {
                 return std::vector<std::string>{Line(Client, "FsmWarning|Wrong type of initial packet cmdPing")};
             }},
            {"pings missing: the server's watchdog", Param(true, 60, 60), Param(false, 60, 60), true,
             [&](StlPair& pair, const Ids&) { pair.clientEnd->toPeer = drop; },
             [](const Ids&) {
                 return std::vector<std::string>{Line(Server, "FsmWarning|RxPing timeout"),
                                                 Line(Server, "Info|Close session: dcRspTimeout")};
             }},
            {"pongs missing: the client starts anew", Param(true, 60, 60), Param(false, 60, 60), true,
             [&](StlPair& pair, const Ids&) { pair.serverEnd->toPeer = drop; },
             [](const Ids&) {
                 return std::vector<std::string>{Line(Client, "FsmEv|Restart new session. Try connect again."),
                                                 Line(Client, "Info|Close session: dcRspTimeout")};
             }},
            {"stray bytes while connected", Param(true), Param(false), true,
             [](StlPair& pair, const Ids&) { pair.clientEnd->Inject(Utils::ByteArray(std::string("junk"))); },
             [](const Ids&) {
                 return std::vector<std::string>{Line(Client, "FsmEv|Begin Disc flow"),
                                                 Line(Client, "FsmEv|EvErr cause: dcBadPacket in state stConnected"),
                                                 Line(Client, "Info|Close session: dcBadPacket")};
             }},
            {"a packet of another session", Param(true), Param(false), true,
             [&](StlPair& pair, const Ids& ids) {
                 inject(pair, StlPacket(ids.server, ids.session + 1, 1, StlCmd::cmdData, empty));
             },
             [](const Ids& ids) {
                 return std::vector<std::string>{
                     Line(Client, "FsmErr|Unexpected session id " + std::to_string(ids.session + 1))};
             }},
            {"a packet of another source", Param(true), Param(false), true,
             [&](StlPair& pair, const Ids& ids) {
                 inject(pair, StlPacket(ids.server + 1, ids.session, 1, StlCmd::cmdData, empty));
             },
             [](const Ids& ids) {
                 return std::vector<std::string>{
                     Line(Client, "FsmErr|Unexpected source id " + std::to_string(ids.server + 1)),
                     Line(Client, "Info|Close session: dcWrongHeader")};
             }},
            {"a packet with a wrong number", Param(true), Param(false), true,
             [&](StlPair& pair, const Ids& ids) {
                 inject(pair, StlPacket(ids.server, ids.session, 7, StlCmd::cmdData, empty));
             },
             [](const Ids&) {
                 return std::vector<std::string>{Line(Client, "FsmErr|Wrong packet num 7"),
                                                 Line(Client, "Info|Close session: dcWrongHeader")};
             }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StlPair pair(c.client, c.server, c.transportConnected);
            if (c.transportConnected)
            {
                ASSERT_TRUE(TestSupport::WaitUntil([&] {
                    bool sent = false;
                    pair.Run([&] { sent = !pair.clientEnd->sent.empty(); });
                    return sent;
                }));
            }
            Ids ids;
            pair.Run([&] {
                if (!pair.clientEnd->sent.empty())
                {
                    ids.session = pair.clientEnd->SentPackets().at(0).m_sessionId;
                }
                ids.client = pair.client->GetSrcId();
                ids.server = pair.server->GetSrcId();
                c.act(pair, ids);
            });
            const std::vector<std::string> expected = c.expected(ids);
            std::vector<std::string> lines;
            const bool found = TestSupport::WaitUntil([&] {
                lines = pair.LogLines();
                return std::all_of(expected.begin(), expected.end(), [&](const std::string& e) {
                    return std::find(lines.begin(), lines.end(), e) != lines.end();
                });
            });
            EXPECT_TRUE(found) << testing::PrintToString(expected) << "\nnot all in\n"
                               << testing::PrintToString(lines);
        }
    }
}
