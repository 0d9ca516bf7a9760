// The driver's send list: packets are written one at a time in the order
// they came, a write refused for now holds the rest, and the entry being
// written stays findable while the entries around it leave.

#include "VMware/Client/SendQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
    using VMware::Client::SendQueue;

    class SendQueueFixture : public testing::Test
    {
    protected:
        // Queues packets named by their bytes; their results note "<name> <result>".
        void Push(const std::vector<std::string>& names, const void* owner = &s_sender)
        {
            for (const std::string& name : names)
            {
                packets.emplace_back(name);
                ASSERT_TRUE(queue.Push(packets.back(), [this, name](const VdiCommon::SendDataRes& res) {
                    answers.push_back(name + " " + res.ToString());
                }, owner));
            }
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

        static void Answer(const SendQueue::Results& results, VdiCommon::SendDataRes res)
        {
            for (const VdiCommon::SendResFn& result : results) result(res);
        }

        SendQueue queue;
        std::vector<Utils::ByteArray> packets;
        std::vector<std::string> answers;
        static inline const int s_sender = 0;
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
        const auto first = queue.Complete(Address(0));
        ASSERT_TRUE(first && *first);
        (*first)(VdiCommon::SendDataRes::Ok);
        const VdiCommon::SendResFn dropped = queue.Drop();
        ASSERT_TRUE(dropped);
        dropped(VdiCommon::SendDataRes::Failed);
        EXPECT_EQ(StartWrite(), "c");
        queue.Written();
        EXPECT_EQ(answers, (std::vector<std::string>{"a Ok", "b Failed"}));
        EXPECT_EQ(queue.Size(), 1u);
    }

    // A lost channel answers every packet once, in order ("Ok" for what the
    // host has); the one being written stays until the host is done with it.
    TEST_F(SendQueueFixture, ALostChannelAnswersEachPacketOnceAndKeepsTheWriteUnderWay)
    {
        Push({"a", "b", "c", "d"});
        StartWrite();
        queue.Written();
        EXPECT_EQ(StartWrite(), "b");
        const SendQueue::LostResults lost = queue.ChannelLost();
        Answer(lost.withHost, VdiCommon::SendDataRes::Ok);
        Answer(lost.notWritten, VdiCommon::SendDataRes::Failed);
        EXPECT_EQ(answers, (std::vector<std::string>{"a Ok", "b Ok", "c Failed", "d Failed"}));
        queue.Written();
        EXPECT_EQ(queue.Size(), 2u);
        const auto late = queue.Complete(Address(1));
        ASSERT_TRUE(late);
        EXPECT_FALSE(*late) << "answered already";
        Answer(queue.ChannelOpened(), VdiCommon::SendDataRes::Failed);
        EXPECT_TRUE(queue.Empty());
        EXPECT_EQ(answers.size(), 4u);
    }

    // A sender that goes takes its unwritten packets along; the host keeps
    // the bytes it has, with no way back to the sender.
    TEST_F(SendQueueFixture, AGoneSenderLeavesOnlyTheBytesTheHostHas)
    {
        const int other = 0;
        Push({"a", "b", "c"});
        Push({"x"}, &other);
        StartWrite();
        queue.Written();
        EXPECT_EQ(StartWrite(), "b");
        queue.SenderGone(&s_sender);
        queue.Written();
        EXPECT_EQ(StartWrite(), "x");
        EXPECT_EQ(queue.Size(), 3u);
        const auto a = queue.Complete(Address(0));
        ASSERT_TRUE(a);
        EXPECT_FALSE(*a);
        EXPECT_TRUE(answers.empty());
    }
}
