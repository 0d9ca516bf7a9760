// What becomes of the sends when the session under them ends in the middle
// of a burst: each is accounted for once, in order, as written to the
// channel or lost (OnSendDone), none that the peer received is reported
// lost, the peer receives what it gets in order and once, and the next
// session carries what is sent after it.

#include "MediaBridgeControl/MbcTranspContract.h"
#include "VdiCommon/AdapterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace AdapterSessionLoss
{
    using MbcContract::Message;
    using MbcContract::Recorder;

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
        }

        std::vector<bool> outcomes;  // on the thread only: true written, false lost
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
}
