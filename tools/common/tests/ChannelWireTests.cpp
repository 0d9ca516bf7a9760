// ChannelWire: the exact bytes of a frame, messages surviving every way a
// stream can be cut, and lengths that break the stream.

#include "ChannelWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Bytes count up from the seed and wrap after 255: with seed 7, byte 249 is 0 again. Different
    // seeds keep messages of similar size distinguishable.
    Bytes Message(std::size_t size, std::uint8_t seed)
    {
        Bytes bytes(size);
        std::iota(bytes.begin(), bytes.end(), seed);
        return bytes;
    }

    // Copies each message, because the span is valid only during the sink's call. The sink
    // captures this object, so it must not outlive it.
    struct Collected
    {
        std::vector<Bytes> messages;
        ChannelWire::Reader::MessageSink Sink()
        {
            return [this](std::span<const std::uint8_t> m) { messages.emplace_back(m.begin(), m.end()); };
        }
    };

    TEST(ChannelWire, FrameIsBigEndianLengthThenBytes)
    {
        // 0x0102 is 258 and has two different low bytes, so a header written in the wrong byte
        // order cannot pass as 0, 0, 1, 2.
        const Bytes message = Message(0x0102, 7);
        const Bytes frame = ChannelWire::Frame(message);
        ASSERT_EQ(frame.size(), 4u + 0x0102);
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0, 0, 1, 2}));
        EXPECT_EQ(Bytes(frame.begin() + 4, frame.end()), message);
    }

    TEST(ChannelWire, WriterRefusesEmptyAndOversizedMessagesAndKeepsTheBuffer)
    {
        // The sizes are 0, 1601 (the first one too large) and 70000, whose length no longer fits
        // in two bytes.
        for (const std::size_t size : {std::size_t{0}, ChannelWire::kMaxMessage + 1, std::size_t{70000}})
        {
            Bytes out{9, 9};
            EXPECT_THROW(ChannelWire::AppendFrame(out, Message(size, 0)), std::invalid_argument) << size;
            EXPECT_EQ(out, (Bytes{9, 9})) << size;
        }
    }

    // Messages of the edge sizes, concatenated, then fed in pieces of each
    // size: every cut through a header and a body must give back the same
    // messages in order.
    TEST(ChannelWire, MessagesSurviveEveryPieceSize)
    {
        // From 255 to 256 the length spreads from the last header byte into the one before it.
        // With 1 and 1600 both ends of the allowed range are covered.
        const std::vector<Bytes> messages = {Message(1, 1), Message(255, 2), Message(256, 3),
                                             Message(ChannelWire::kMaxMessage, 4), Message(3, 5)};
        Bytes stream;
        for (const Bytes& m : messages)
            ChannelWire::AppendFrame(stream, m);

        // The stream is 2115 message bytes plus five headers, 2135 in all. Pieces of 4 match a
        // header, 1603 is one byte short of the largest frame, and the last size feeds everything
        // at once.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                        std::size_t{4}, std::size_t{257}, std::size_t{1603}, stream.size()})
        {
            ChannelWire::Reader reader;
            Collected got;
            for (std::size_t at = 0; at < stream.size(); at += piece)
            {
                // The last piece may be shorter: pieces of 1603 give 1603 and then 532 bytes.
                const std::size_t n = std::min(piece, stream.size() - at);
                ASSERT_TRUE(reader.Feed(std::span(stream).subspan(at, n), got.Sink())) << piece;
            }
            EXPECT_EQ(got.messages, messages) << "pieces of " << piece;
            EXPECT_EQ(reader.Pending(), 0u) << piece;
        }
    }

    TEST(ChannelWire, ReaderHoldsAnUnfinishedFrame)
    {
        const Bytes frame = ChannelWire::Frame(Message(10, 0));
        ChannelWire::Reader reader;
        Collected got;
        // The frame has 14 bytes, so the first 9 are the whole header and half of the body.
        // Pending counts both parts, 4 + 5, and the other 5 bytes complete the message.
        ASSERT_TRUE(reader.Feed(std::span(frame).first(9), got.Sink()));
        EXPECT_TRUE(got.messages.empty());
        EXPECT_EQ(reader.Pending(), 9u);
        ASSERT_TRUE(reader.Feed(std::span(frame).subspan(9), got.Sink()));
        EXPECT_EQ(got.messages.size(), 1u);
    }

    // A refused length breaks the stream for good: the messages before it are
    // delivered, nothing after it is, not even a well-formed frame.
    TEST(ChannelWire, RefusedLengthsBreakTheStream)
    {
        struct Case
        {
            Bytes header;
            std::string error;
        };
        // 0x0641 is 1601, one above the limit. Four 0xff bytes must be read as an unsigned number,
        // so the reported length is 4294967295 and not -1.
        const Case cases[] = {
            {{0, 0, 0, 0}, "channel wire: frame length 0 is outside 1..1600"},
            {{0, 0, 0x06, 0x41}, "channel wire: frame length 1601 is outside 1..1600"},
            {{0xff, 0xff, 0xff, 0xff}, "channel wire: frame length 4294967295 is outside 1..1600"},
        };
        for (const Case& c : cases)
        {
            // A good frame, the refused header, then another good frame, all passed in a single
            // Feed. That call returns false even though it has delivered the first message.
            Bytes stream = ChannelWire::Frame(Message(5, 1));
            stream.insert(stream.end(), c.header.begin(), c.header.end());
            ChannelWire::AppendFrame(stream, Message(5, 2));

            ChannelWire::Reader reader;
            Collected got;
            EXPECT_FALSE(reader.Feed(stream, got.Sink()));
            EXPECT_EQ(got.messages, std::vector<Bytes>{Message(5, 1)});
            EXPECT_EQ(reader.Error(), c.error);
            // A separate Feed with a valid frame shows that the broken state lasts across calls.
            EXPECT_FALSE(reader.Feed(ChannelWire::Frame(Message(2, 3)), got.Sink()));
            EXPECT_EQ(got.messages.size(), 1u);
        }
    }
}
