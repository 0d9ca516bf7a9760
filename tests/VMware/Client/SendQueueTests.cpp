// The driver's send list: packets are written one at a time in the order
// they came, a write refused for now holds the rest, the entry being written
// stays findable while the entries around it leave, and no packet outlives
// its channel or its sender's settlement.

#include "VMware/Client/SendQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
    using VMware::Client::DriverLowLevelTransport;
    using VMware::Client::SendQueue;

    class SendQueueFixture : public testing::Test
    {
    protected:
        // Queues packets named by their bytes, sent through transport n;
        // their callbacks note "<name> <result>".
        void Push(const std::vector<std::string>& names, std::size_t transport = 0)
        {
            for (const std::string& name : names)
            {
                packets.emplace_back(name);
                ASSERT_TRUE(queue.Push(packets.back(),
                                       {Transport(transport), [this, name](const VdiCommon::SendDataRes& res) {
                                            answers.push_back(name + " " + res.ToString());
                                        }}));
            }
        }

        // Stand-ins for the senders' transports: the list only compares their
        // addresses, and never calls them.
        static DriverLowLevelTransport* Transport(std::size_t n)
        {
            return reinterpret_cast<DriverLowLevelTransport*>(&s_transports[n]);
        }

        // The packet StartWrite hands out, or "" when none.
        std::string StartWrite()
        {
            const SendQueue::Entry* entry = queue.StartWrite();
            return entry == nullptr ? std::string()
                                    : std::string(reinterpret_cast<const char*>(entry->packet.Data()),
                                                  entry->packet.Size());
        }

        // The address of packet n's shared bytes (read only: a write access
        // would give this copy bytes of its own), the host's user data.
        const void* Address(std::size_t n) const { return std::as_const(packets.at(n)).Data(); }

        // As the driver answers a sender handed back: once, unless answered already.
        static void Answer(const SendQueue::Sender& sender, VdiCommon::SendDataRes res)
        {
            if (sender.Waiting()) sender.callback(res);
        }
        static void Answer(const SendQueue::Owed& owed) { Answer(owed.sender, owed.result); }
        static void Answer(const SendQueue::Settled& settled)
        {
            for (const SendQueue::Owed& owed : settled) Answer(owed);
        }
        static void Answer(const SendQueue::Senders& senders, VdiCommon::SendDataRes res)
        {
            for (const SendQueue::Sender& sender : senders) Answer(sender, res);
        }

        SendQueue queue;
        std::vector<Utils::ByteArray> packets;
        std::vector<std::string> answers;
        static inline int s_transports[2] = {};
    };

    TEST_F(SendQueueFixture, WritesInOrderAndARefusalHoldsTheRest)
    {
        Push({"a", "b", "c"});
        EXPECT_EQ(StartWrite(), "a");
        EXPECT_EQ(StartWrite(), "") << "one write at a time";
        queue.Written();
        EXPECT_EQ(StartWrite(), "b");
        queue.Refused();
        EXPECT_EQ(StartWrite(), "") << "held";
        EXPECT_TRUE(queue.Release());
        EXPECT_EQ(StartWrite(), "b");
        queue.Written();
        EXPECT_EQ(StartWrite(), "c");
    }

    // The first written packet leaves on its answer; the one being written
    // is still found after it, and its final refusal answers it once.
    TEST_F(SendQueueFixture, TheEntryBeingWrittenIsFoundAfterOthersLeave)
    {
        Push({"a", "b", "c"});
        StartWrite();
        queue.Written();
        EXPECT_EQ(StartWrite(), "b");
        EXPECT_TRUE(queue.Report(Address(0), VdiCommon::SendDataRes::Ok));
        const auto first = queue.Complete(Address(0));
        ASSERT_TRUE(first && first->sender.Waiting());
        Answer(*first);
        const SendQueue::Sender dropped = queue.Drop();
        ASSERT_TRUE(dropped.Waiting());
        Answer(dropped, VdiCommon::SendDataRes::Failed);
        EXPECT_EQ(StartWrite(), "c");
        queue.Written();
        EXPECT_EQ(answers, (std::vector<std::string>{"a Ok", "b Failed"}));
        EXPECT_EQ(queue.Size(), 1u);
    }

    // A lost channel answers every packet once, in order ("Ok" for what the
    // host has, "Failed" for what it never got). The one being written is
    // left to its writer: the host took it after all, so it is handed back
    // to hear "Ok" then, and stays until the host is done with it.
    TEST_F(SendQueueFixture, ALostChannelAnswersEachPacketOnceAndLeavesTheWriteUnderWayToItsWriter)
    {
        Push({"a", "b", "c", "d"});
        StartWrite();
        queue.Written();
        EXPECT_EQ(StartWrite(), "b");
        Answer(queue.ChannelLost());
        EXPECT_EQ(answers, (std::vector<std::string>{"a Ok", "c Failed", "d Failed"}));
        EXPECT_FALSE(queue.WritingOnItsChannel());
        Answer(queue.Written());
        EXPECT_EQ(answers, (std::vector<std::string>{"a Ok", "c Failed", "d Failed", "b Ok"}));
        EXPECT_EQ(queue.Size(), 2u);
        EXPECT_TRUE(queue.Report(Address(1), VdiCommon::SendDataRes::Ok));
        const auto late = queue.Complete(Address(1));
        ASSERT_TRUE(late);
        EXPECT_FALSE(late->sender.Waiting()) << "answered already";
        Answer(queue.ChannelOpened(), VdiCommon::SendDataRes::Failed);
        EXPECT_TRUE(queue.Empty());
        EXPECT_EQ(answers.size(), 4u);
    }

    // The host's answer is recorded as it reports it and delivered later:
    // until then the entry stays, and an ending answers it by that answer.
    // A write it cancelled is "Failed" at the end (never "Ok"), one it
    // completed "Ok"; so is the write under way when the host cancels it
    // before its call returns. A report names a write the host has (never
    // a queued packet), and each write once.
    TEST_F(SendQueueFixture, AnEndingAnswersFromWhatTheHostReported)
    {
        Push({"a", "b", "c", "d", "e"});
        for (int i = 0; i < 3; ++i)
        {
            StartWrite();
            queue.Written();
        }
        EXPECT_EQ(StartWrite(), "d");
        EXPECT_TRUE(queue.Report(Address(0), VdiCommon::SendDataRes::Ok));
        EXPECT_TRUE(queue.Report(Address(1), VdiCommon::SendDataRes::RemoteNotReady));
        EXPECT_FALSE(queue.Report(Address(1), VdiCommon::SendDataRes::Ok)) << "reported once";
        EXPECT_TRUE(queue.Report(Address(3), VdiCommon::SendDataRes::RemoteNotReady)) << "under way";
        EXPECT_FALSE(queue.Report(Address(4), VdiCommon::SendDataRes::Ok)) << "queued";

        Answer(queue.ChannelLost());
        EXPECT_EQ(answers, (std::vector<std::string>{"a Ok", "b Failed", "c Ok", "e Failed"}));
        Answer(queue.Written());
        EXPECT_EQ(answers.back(), "d Failed");
        const auto late = queue.Complete(Address(1));
        ASSERT_TRUE(late);
        EXPECT_EQ(late->result, VdiCommon::SendDataRes::RemoteNotReady);
        EXPECT_FALSE(late->sender.Waiting()) << "answered already";
        EXPECT_FALSE(queue.Complete(Address(2))) << "no answer reported yet";
    }

    // Packets sent while no channel is open belong to no later channel: a
    // channel that opens answers them "Failed", written or not, and none of
    // them is written on it.
    TEST_F(SendQueueFixture, PacketsOfAnEndedChannelNeverReachTheNextOne)
    {
        queue.ChannelLost();
        Push({"a", "b"});
        EXPECT_EQ(StartWrite(), "a");
        Answer(queue.Written());
        EXPECT_TRUE(answers.empty()) << "written on its own channel: the host answers it";
        Answer(queue.ChannelOpened(), VdiCommon::SendDataRes::Failed);
        EXPECT_EQ(answers, (std::vector<std::string>{"a Failed", "b Failed"}));
        EXPECT_EQ(StartWrite(), "");
        EXPECT_TRUE(queue.Empty());
    }

    // A transport that lets the channel go settles its own packets only:
    // the written one answered and kept for the host, the queued ones gone;
    // another transport's packet is still written.
    TEST_F(SendQueueFixture, AbandonSettlesOnlyItsTransportsPackets)
    {
        Push({"a", "b", "c"});
        Push({"x"}, 1);
        StartWrite();
        queue.Written();
        Answer(queue.Abandon(Transport(0)));
        EXPECT_EQ(answers, (std::vector<std::string>{"a Ok", "b Failed", "c Failed"}));
        EXPECT_EQ(StartWrite(), "x");
        EXPECT_EQ(queue.Size(), 2u);
        EXPECT_TRUE(queue.Abandon(Transport(0)).empty()) << "answered once";
    }

    // A sender that goes takes its unwritten packets along; the host keeps
    // the bytes it has, with no way back to the sender.
    TEST_F(SendQueueFixture, AGoneSenderLeavesOnlyTheBytesTheHostHas)
    {
        Push({"a", "b", "c"});
        Push({"x"}, 1);
        StartWrite();
        queue.Written();
        EXPECT_EQ(StartWrite(), "b");
        EXPECT_EQ(queue.SenderGone(Transport(0)), 1u) << "c, never written";
        queue.Written();
        EXPECT_EQ(StartWrite(), "x");
        EXPECT_EQ(queue.Size(), 3u);
        EXPECT_TRUE(queue.Report(Address(0), VdiCommon::SendDataRes::Ok));
        const auto a = queue.Complete(Address(0));
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->sender.Waiting());
        EXPECT_TRUE(answers.empty());
    }
}
