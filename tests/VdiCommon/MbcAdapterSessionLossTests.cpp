// What becomes of the sends: each is accounted for once, in order, as
// written to the channel or lost (OnSendDone), by what became of its own
// chunks. When the session under them ends in the middle of a burst, none
// that the peer received is reported lost, the peer receives what it gets in
// order and once, and the next session carries what is sent after it. When
// the host cancels writes, or the owner abandons the transport, each send
// counts as written only when the host took every chunk of it.

#include "MediaBridgeControl/MbcTranspContract.h"
#include "VdiCommon/AdapterFixture.h"
#include "VdiCommon/ChannelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AdapterSessionLoss
{
    using AdapterTest::Messages;
    using AdapterTest::Results;
    using MbcContract::Message;
    using MbcContract::Recorder;
    using VdiCommon::SendDataRes;

    // A recorder that also keeps what became of its sends, in order.
    class Sender : public Recorder
    {
    public:
        using Recorder::Recorder;

        void OnSendDone(std::size_t written, std::size_t lost) override
        {
            Check();
            outcomes.insert(outcomes.end(), written, true);
            outcomes.insert(outcomes.end(), lost, false);
            accounted += written + lost;
            if (lost > 0 && onLoss)
            {
                std::function<void()> once;
                once.swap(onLoss);
                once();
            }
        }

        std::function<void()> onLoss;  // on the thread: once, when it first hears of a lost send
        std::vector<bool> outcomes;    // on the thread only: true written, false lost
        std::atomic<std::size_t> accounted{0};
    };

    struct Direction
    {
        bool fromClient;
        int side() const { return fromClient ? 0 : 1; }
    };

    // The shared fixture over two senders, which judges at its end that no
    // callback came off the thread.
    class LossFixture : public AdapterTest::AdapterFixture<Sender>
    {
    public:
        ~LossFixture()
        {
            DestroyPair();
            EXPECT_EQ(a.offThread.load(), 0);
            EXPECT_EQ(b.offThread.load(), 0);
        }

        Sender& From(Direction d) { return d.fromClient ? a : b; }
        Sender& To(Direction d) { return d.fromClient ? b : a; }
    };

    TEST(MbcAdapterSessionLossTests, EverySendOfABurstCutByALostChannelIsWrittenOrReportedLost)
    {
        struct Case
        {
            std::string name;
            Direction direction;
            std::size_t packetSizeAfter;  // the channel's size once it is back
        };
        const std::vector<Case> cases = {
            {"client to server", {true}, 1600},
            {"server to client", {false}, 1600},
            {"client to server, new engine for a new packet size", {true}, 1000},
            {"server to client, new engine for a new packet size", {false}, 1000},
        };
        constexpr int c_burst = 120;         // 3,000 bytes each: two chunks
        constexpr int c_cutAtChunk = 50;     // the channel goes while it writes this one
        constexpr int c_after = 5;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            LossFixture f;
            ASSERT_TRUE(f.WaitUp());
            Sender& from = f.From(c.direction);
            Sender& to = f.To(c.direction);
            std::vector<Utils::ByteArray> sent;
            for (int i = 0; i < c_burst + c_after; ++i)
            {
                sent.push_back(Message(3000, i));
            }
            f.host.Run([&] {
                // A short queue: the engine holds most of the burst.
                f.pair->channel.SetQueueLimit(c.direction.side(), 4);
                auto chunks = std::make_shared<int>(0);
                f.pair->channel.onSend = [&f, &c, chunks](int side) {
                    if (side == c.direction.side() && ++*chunks == c_cutAtChunk)
                    {
                        f.pair->BreakLink();
                    }
                };
                for (int i = 0; i < c_burst; ++i)
                {
                    from.transport->SendData(sent[i]);
                }
            });
            ASSERT_TRUE(from.WaitLeftConnected());
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return from.accounted.load() >= std::size_t(c_burst); }))
                << from.accounted.load();
            f.host.Run([&] {
                f.pair->channel.onSend = nullptr;
                f.pair->channel.SetPacketSize(c.packetSizeAfter);
                f.pair->RestoreLink();
            });
            ASSERT_TRUE(f.WaitUp());
            f.host.Run([&] {
                for (int i = c_burst; i < c_burst + c_after; ++i)
                {
                    from.transport->SendData(sent[i]);
                }
            });
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return from.accounted.load() >= sent.size(); }));
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool done = false;
                f.host.Run([&] { done = !to.units.empty() && to.units.back() == sent.back(); });
                return done;
            }));
            f.host.Run([&] {
                ASSERT_EQ(from.outcomes.size(), sent.size());
                const std::vector<int> got = AdapterTest::SentIndices(to.units, sent);
                EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
                EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
                EXPECT_EQ(std::count(got.begin(), got.end(), -1), 0);
                std::size_t lost = 0;
                std::size_t writtenNotReceived = 0;
                for (std::size_t i = 0; i < sent.size(); ++i)
                {
                    const bool received = std::find(got.begin(), got.end(), int(i)) != got.end();
                    EXPECT_FALSE(received && !from.outcomes[i]) << "unit " << i << " received and reported lost";
                    lost += from.outcomes[i] ? 0 : 1;
                    writtenNotReceived += from.outcomes[i] && !received ? 1 : 0;
                }
                // Received + lost + written before the loss = sent.
                EXPECT_EQ(got.size() + lost + writtenNotReceived, sent.size());
                // The cut lost some, not all, of the burst, and nothing after it.
                EXPECT_GT(lost, 0u);
                EXPECT_LT(lost, std::size_t(c_burst));
                for (std::size_t i = c_burst; i < sent.size(); ++i)
                {
                    EXPECT_TRUE(from.outcomes[i]) << "unit " << i;
                }
            });
        }
    }

    // A burst of one-chunk messages, all handed to the host before its
    // first result comes back; the host cancels some writes, completes
    // others ahead of a cancelled one, and may fail or give up what it
    // cancelled. Each send is settled by its own chunk: the ids answered
    // with an error are exactly those never written.
    TEST(MbcAdapterSessionLossTests, EachSendOfABurstWithCancelledWritesIsSettledByItsOwnChunks)
    {
        constexpr std::size_t c_burst = 5;
        constexpr std::size_t c_maxCancels = VdiCommon::ChannelWriter::c_maxCancels;
        struct Case
        {
            std::string name;
            std::deque<SendDataRes> results;  // of the client's writes, from the burst's first on
            std::vector<bool> written;        // of each send, in order
        };
        const std::vector<Case> cases = {
            {"a write cancelled until it is given up: it and those behind it are lost",
             Results({{2, SendDataRes::Ok}, {3 + c_maxCancels, SendDataRes::RemoteNotReady}}),
             {true, true, false, false, false}},
            {"writes completed ahead of a cancelled one, which then fails",
             Results({{1, SendDataRes::Ok},
                      {1, SendDataRes::RemoteNotReady},
                      {3, SendDataRes::Ok},
                      {1, SendDataRes::Failed}}),
             {true, false, true, true, true}},
            {"writes completed ahead of a cancelled one, which is then written",
             Results({{1, SendDataRes::Ok}, {1, SendDataRes::RemoteNotReady}}),
             {true, true, true, true, true}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            LossFixture f;
            ASSERT_TRUE(f.WaitUp());
            const std::vector<Utils::ByteArray> sent = Messages(c_burst, 100);
            f.SendScripted(c.results, sent);
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return f.a.accounted.load() >= c_burst; }))
                << f.a.accounted.load();
            f.host.Run([&] {
                EXPECT_EQ(f.a.outcomes, c.written);
                for (const int received : AdapterTest::SentIndices(f.b.units, sent))
                {
                    ASSERT_GE(received, 0);
                    EXPECT_TRUE(f.a.outcomes.at(std::size_t(received))) << "unit " << received << " received";
                }
            });
        }
    }

    // The peer's session takes each packet number once, the next one only:
    // once a chunk is lost (its write failed, or was given up after too many
    // cancels), nothing may be written behind it. A send the owner makes as
    // soon as it hears of the loss, before the session has ended, and a
    // cancelled write that waited to be written again, are lost and
    // answered, never written; every send answered as written reached the
    // peer, once and in order.
    TEST(MbcAdapterSessionLossTests, NothingIsWrittenBehindALostChunk)
    {
        constexpr std::size_t c_maxCancels = VdiCommon::ChannelWriter::c_maxCancels;
        struct Case
        {
            std::string name;
            std::size_t burst;
            std::deque<SendDataRes> results;  // of the client's writes, from the burst's first on
        };
        const std::vector<Case> cases = {
            {"a write fails", 2, Results({{1, SendDataRes::Ok}, {1, SendDataRes::Failed}})},
            {"a write is given up", 2, Results({{1, SendDataRes::Ok}, {1 + c_maxCancels, SendDataRes::RemoteNotReady}})},
            {"a write fails, one behind it is cancelled",
             3,
             Results({{1, SendDataRes::Ok}, {1, SendDataRes::Failed}, {1, SendDataRes::RemoteNotReady}})},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            LossFixture f;
            ASSERT_TRUE(f.WaitUp());
            std::vector<Utils::ByteArray> sent = Messages(c.burst + 1, 100);
            const std::size_t late = c.burst;  // sent when the loss is heard of
            f.host.Run([&] {
                f.a.onLoss = [&f, &sent, late] { f.a.transport->SendData(sent[late]); };
                f.pair->channel.ScriptResults(0, c.results);
                for (std::size_t i = 0; i < c.burst; ++i)
                {
                    f.a.transport->SendData(sent[i]);
                }
            });
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return f.a.accounted.load() >= sent.size(); }))
                << f.a.accounted.load();
            f.host.Run([&] {
                ASSERT_EQ(f.a.outcomes.size(), sent.size());
                EXPECT_FALSE(f.a.outcomes[late]) << "the send after the loss";
                const std::vector<int> got = AdapterTest::SentIndices(f.b.units, sent);
                EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
                EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
                for (std::size_t i = 0; i < sent.size(); ++i)
                {
                    const bool received = std::find(got.begin(), got.end(), int(i)) != got.end();
                    EXPECT_EQ(received, bool(f.a.outcomes[i])) << "unit " << i;
                }
            });
        }
    }

    // The owner abandons the transport with sends everywhere on the road:
    // answered by the host before, waiting in the writer to be written again,
    // with the host (whose results the channel holds), and waiting in the
    // session for room. Inside AbandonSends the owner hears of each of them
    // once, in order: written only when the host took every chunk of it
    // (the channel answers "Ok" inside AbandonWrites), lost otherwise, and
    // lost too when the channel does not answer. Nothing is told twice, and
    // nothing reaches the channel afterwards.
    TEST(MbcAdapterSessionLossTests, AbandonedSendsCountWrittenOnlyWhenTheHostTookThem)
    {
        struct Case
        {
            std::string name;
            std::size_t size;                 // of each message: 100 B is one chunk, 3000 B two
            std::size_t count;
            std::deque<SendDataRes> results;  // of the client's writes, from the first message on
            std::size_t released;             // results the owner had before it abandoned
            bool answers;                     // the channel answers at AbandonWrites
            std::vector<bool> written;        // of each send, in order
        };
        // The first write answered, the second refused for room and
        // waiting; the host took the third, never got the fourth and fifth;
        // the others wait for room.
        const std::deque<SendDataRes> oneChunkEach = Results(
            {{1, SendDataRes::Ok}, {1, SendDataRes::TryLater}, {1, SendDataRes::Ok}, {2, SendDataRes::Failed}});
        const std::vector<Case> cases = {
            {"one-chunk sends, the channel answers", 100, 8, oneChunkEach, 2, true,
             {true, false, true, false, false, false, false, false}},
            {"one-chunk sends, the channel does not answer", 100, 8, oneChunkEach, 2, false,
             {true, false, false, false, false, false, false, false}},
            // The host took both chunks of the first, one of the second.
            {"two-chunk sends, one partly taken",
             3000,
             4,
             Results({{3, SendDataRes::Ok}, {1, SendDataRes::Failed}}),
             0,
             true,
             {true, false, false, false}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::size_t writes = 0;  // of the client's packets, on the thread only
            LossFixture f;
            ASSERT_TRUE(f.WaitUp());
            const std::vector<Utils::ByteArray> sent = Messages(c.count, c.size);
            std::size_t writesBefore = 0;
            f.host.Run([&] {
                f.pair->channel.SetQueueLimit(0, 4);
                f.pair->channel.HoldResults(0, true);
                f.pair->channel.AnswerAtAbandon(0, c.answers);
                f.pair->channel.ScriptResults(0, c.results);
                f.pair->channel.onSend = [&writes](int side) { writes += side == 0 ? 1 : 0; };
                for (const Utils::ByteArray& m : sent)
                {
                    f.a.transport->SendData(m);
                }
                f.pair->channel.ReleaseResults(0, c.released);
            });
            f.host.Run([&] {
                writesBefore = writes;
                f.a.transport->AbandonSends();
                EXPECT_EQ(f.a.outcomes, c.written);
                // The channel's later results, and the room they give back,
                // tell nothing more and write nothing.
                f.pair->channel.HoldResults(0, false);
            });
            f.host.Run([] {});
            f.host.Run([&] {
                EXPECT_EQ(f.a.outcomes, c.written);
                EXPECT_EQ(writes, writesBefore);
            });
        }
    }
}
