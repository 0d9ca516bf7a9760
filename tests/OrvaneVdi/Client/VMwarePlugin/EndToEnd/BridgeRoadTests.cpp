// The bridge end to end: texts from the desktop's application (B) cross the
// virtual channel to the media application that the plug-in launched, and
// its answers come back, through the real plug-in under vc-host and the
// desktop side in desktop-peer. One process tree per test.

#include "Road.h"

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using BridgeTest::Noise;
    using EndToEnd::Road;
    using TestSupport::Contains;

    constexpr std::size_t c_wsLimit = 16u * 1024u * 1024u;   // the local WebSocket's message limit

    // A log line "decompression <packed> -> <size> in <ms> ms".
    TestSupport::LineMatch Decompressed(std::size_t size)
    {
        const std::string part = " -> " + std::to_string(size) + " in ";
        return [part](const std::string& line) {
            return line.find("decompression ") != std::string::npos && line.find(part) != std::string::npos;
        };
    }

    std::string Repeat(const std::string& piece, std::size_t times)
    {
        std::string s;
        s.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i) s += piece;
        return s;
    }

    // `size` letters and digits that zlib shrinks a hundredfold: a block of
    // 997 repeated. A JSON writer keeps them as they are, so a text's length
    // is known on every leg.
    std::string Compressible(std::size_t size)
    {
        static const char alphanumerics[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string block = Noise(997);
        for (char& c : block) c = alphanumerics[static_cast<unsigned char>(c) % 62];
        std::string s = Repeat(block, size / block.size() + 1);
        s.resize(size);
        return s;
    }

    // The threshold counts UTF-8 bytes, not characters; a text crosses each
    // way compressed from 1024 bytes on and plain below.
    TEST(EndToEndRoad, TextsAroundTheCompressionThresholdCrossBothWays)
    {
        struct Case
        {
            const char* name;
            std::string data;
            bool compressed;
        };
        const std::string e = "\xC3\xA9";   // two bytes in UTF-8
        const std::vector<Case> cases = {
            {"empty", "", false},
            {"1023 bytes", Noise(1023), false},
            {"1024 bytes", Noise(1024), true},
            {"1023 bytes in 512 characters", Repeat(e, 511) + "x", false},
            {"1024 bytes in 512 characters", Repeat(e, 512), true},
            {"1025 bytes", Noise(1025), true},
        };
        Road road;
        ASSERT_TRUE(road.Up());
        std::size_t compressed = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(road.RoundTrip(c.data));
            if (!c.compressed) continue;
            ++compressed;
            // Unpacked by the plug-in on its way in and by the desktop side on its way back.
            EXPECT_TRUE(road.Host().WaitForLine(Decompressed(c.data.size()), "the plug-in's decompression"));
            EXPECT_TRUE(road.Desktop().WaitForLine(Decompressed(c.data.size()), "the desktop's decompression"));
        }
        // Everything the plug-in logged before its acknowledgement has been read.
        ASSERT_TRUE(road.Command("sync"));
        EXPECT_EQ(road.Host().CountLines(Contains("decompression ")), compressed);
        EXPECT_EQ(road.Desktop().CountLines(Contains("decompression ")), compressed);
        EXPECT_TRUE(road.Finish());
    }

    // vc-host hands the plug-in each message of the desktop side in chunks
    // of the given size (0: the whole message in one chunk).
    TEST(EndToEndRoad, EveryChunkingCarriesWholeMessages)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        for (const char* chunks : {"0", "1", "7", "100", "1000", "1599", "1600"})
        {
            SCOPED_TRACE(std::string("chunks ") + chunks);
            ASSERT_TRUE(road.Command(std::string("chunks ") + chunks));
            // One packet, a full one, and several.
            for (const std::size_t size : {10u, 1500u, 5000u}) EXPECT_TRUE(road.RoundTrip(Noise(size))) << size;
        }
        EXPECT_TRUE(road.Finish());
    }

    TEST(EndToEndRoad, MalformedChunkSequencesAreRefusedAndLaterMessagesPass)
    {
        struct Case
        {
            const char* kind;
            std::string warning;
        };
        const std::vector<Case> cases = {
            {"total0", "OnDataReceived total length 0 out of 1..17825792, chunk ignored"},
            {"longer-than-total", "OnDataReceived chunk length 10 above total length 4, chunk ignored"},
            {"cont-no-first", "OnDataReceived chunk length 4 overflows the message, chunk ignored"},
            {"first-twice", "OnDataReceived first chunk while a message is open"},
            {"overflow", "OnDataReceived chunk length 6 overflows the message, chunk ignored"},
            {"empty", "OnDataReceived empty chunk ignored, total 4"},
        };
        Road road;
        ASSERT_TRUE(road.Up());
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.kind);
            ASSERT_TRUE(road.Command(std::string("inject ") + c.kind, {c.warning}));
            EXPECT_TRUE(road.RoundTrip(Noise(100)));
        }
        EXPECT_TRUE(road.Finish());
    }

    // The largest text whose "recv" still fits the receiving application's
    // WebSocket limit crosses both ways, and so do tens of packets of text
    // that does not compress; a text above the limit is refused by the
    // WebSocket server that gets it, and the road carries on. desktop-peer
    // runs without its log: dumping texts of megabytes would only slow it.
    // Its session answers the plug-in's pings on a thread apart from the
    // bridge's long work on these texts, so the session lasts through them.
    TEST(EndToEndRoad, TheLargestTextsCrossBothWaysAndALargerOneIsRefused)
    {
        EndToEnd::RoadOptions options;
        options.desktopLog = false;
        Road road(options);
        ASSERT_TRUE(road.Up());
        EXPECT_TRUE(road.RoundTrip(Compressible(c_wsLimit - 1024)));
        EXPECT_TRUE(road.RoundTrip(Noise(70000)));

        const std::string envelope = R"({"ver":"1.1","type":"send","id":99,"data":""})";
        road.SendText(R"({"ver":"1.1","type":"send","id":99,"data":")" + Compressible(c_wsLimit + 1 - envelope.size()) +
                      R"("})");
        EXPECT_TRUE(road.WaitBFailed());
        ASSERT_TRUE(road.ReconnectB());
        EXPECT_TRUE(road.RoundTrip("after the refusal"));
        EXPECT_TRUE(road.Finish());
    }

    // The plug-in's WebSocket server refuses a text above the limit from the
    // media application, which waits for the server to close the connection,
    // connects again and is heard again.
    TEST(EndToEndRoad, ATextAboveTheLimitFromTheMediaApplicationIsRefused)
    {
        Road road({EndToEnd::MediaApp::Echo,
                   {"send_size " + std::to_string(c_wsLimit), "wait_close", "reconnect 0", "echo 1000"}});
        ASSERT_TRUE(road.Up());
        EXPECT_TRUE(road.Host().WaitForLine(Contains("exceeded the locally configured limit"), "the refusal"));
        EXPECT_TRUE(road.RoundTrip("after the refusal"));
        EXPECT_TRUE(road.Finish());
    }

    // Once the channel's disconnection has ended the plug-in's client,
    // whatever arrives on a reopened channel is dropped with a warning; the
    // host lives on.
    TEST(EndToEndRoad, DataAfterTheClientEndedIsDropped)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        ASSERT_TRUE(road.Command("disconnect"));
        ASSERT_TRUE(road.Command("connect", {"Connection happened before listener connected"}));
        ASSERT_TRUE(road.Command("send hello", {"Data received but there wasn't initializing, ignore the data"}));
        ASSERT_TRUE(road.Command("sync"));
        ASSERT_TRUE(road.Host().WriteLine("exit 0"));
        EXPECT_EQ(road.Host().WaitExit(), 0);
    }
}
