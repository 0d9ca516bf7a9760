// A text's way through a Data record: the compression threshold at, below
// and above its value, 0 and negative; decoding by m_strData alone; and the
// zlib helpers, including the streams from the desktop that must be
// refused: truncated, corrupt, and a bomb that inflates past the bridge's
// message bound.

#include "VdiCommon/RoadBounds.h"
#include "OrvaneVdi/Common/ByteArrBiStream.h"
#include "OrvaneVdi/Common/TunnelText.h"
#include "OrvaneVdi/Common/Zlip.h"
#include "Support/DeathTest.h"
#include "TunnelFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    using namespace TunnelFixture;
    using namespace OrvaneVdi::VirtChTunnel;
    using VdiCommon::RoadBounds::c_maxMessage;
    using OrvaneVdi::Common::ZlipCompress;
    using OrvaneVdi::Common::ZlipDecompress;

    Utils::ByteArray Compressed(const std::string& text)
    {
        return ZlipCompress(text.data(), text.size(), boost::none, nullptr);
    }

    std::string Text(const Utils::ByteArray& bytes)
    {
        // An empty array is answered without touching Data(), since std::string must not be built
        // from a null pointer.
        return bytes.IsEmpty() ? std::string() : std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    }

    // Text is compressed when the threshold is not negative, the text is not empty and its size in
    // bytes reaches the threshold. Each row checks that decision, then which field MakeData fills,
    // then that DataText gives the text back.
    TEST(TunnelText, ThresholdRule)
    {
        struct Case
        {
            std::string name;
            std::size_t size;
            int threshold;
            bool compressed;
        };
        // With threshold 0 the empty text does reach the threshold, yet it must stay plain because
        // ZlipCompress ends the process when given no bytes.
        const std::vector<Case> cases = {
            {"one byte below", 1023, 1024, false},
            {"at the threshold", 1024, 1024, true},
            {"one byte above", 1025, 1024, true},
            {"threshold 0, empty", 0, 0, false},
            {"threshold 0, one byte", 1, 0, true},
            {"threshold 1, one byte", 1, 1, true},
            {"negative threshold, large text", 100000, -1, false},
            {"lowest threshold", 5, INT32_MIN, false},
            {"empty text under a positive threshold", 0, 1, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ShouldCompress(c.size, c.threshold), c.compressed);

            const std::string text(c.size, 'a');
            const Data record = MakeData(42, text, c.threshold);
            EXPECT_EQ(record.m_id, 42);
            if (c.compressed)
            {
                // An empty m_strData is what sends DataText to m_binData, so a compressed record
                // must leave it empty.
                EXPECT_TRUE(record.m_strData.empty());
                // Five characters of spaced hex are two bytes, here the zlib header for a 32 KB
                // window at the default level.
                EXPECT_EQ(Hex(record.m_binData).substr(0, 5), "78 9c");
            }
            else
            {
                EXPECT_EQ(record.m_strData, text);
                EXPECT_TRUE(record.m_binData.IsEmpty());
            }
            EXPECT_EQ(DataText(record), text);
        }
    }

    TEST(TunnelText, UnicodeTextRoundTripsCompressedAndPlain)
    {
        // Two-, three- and four-byte UTF-8, counted in bytes for the threshold.
        const std::string text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
        ASSERT_EQ(text.size(), 9u);
        EXPECT_EQ(MakeData(1, text, 10).m_strData, text);
        // Nine bytes just reach a threshold of 9; counting the three characters instead would
        // leave the text plain.
        const Data compressed = MakeData(1, text, 9);
        EXPECT_TRUE(compressed.m_strData.empty());
        EXPECT_EQ(DataText(compressed), text);
    }

    // A non-empty m_strData wins and m_binData is not looked at. When it is empty, m_binData is
    // inflated, unless that is empty too, which gives an empty text and no zlib error.
    TEST(TunnelText, DecodingIsCarriedByTheTextField)
    {
        Data record;
        record.m_strData = "x";
        record.m_binData = FromHex("01 02 03");     // not even zlib: ignored
        EXPECT_EQ(DataText(record), "x");

        record.m_strData.clear();
        record.m_binData = Utils::ByteArray();
        EXPECT_EQ(DataText(record), "");
        // The number is room to reserve, not a length, so the array has storage but no bytes.
        record.m_binData = Utils::ByteArray(std::size_t(4));     // empty, not null
        EXPECT_EQ(DataText(record), "");
    }

    // Streams as they may arrive from the desktop.
    TEST(TunnelText, BadStreamsAreRefused)
    {
        const Utils::ByteArray good = Compressed(std::string(5000, 'q'));
        // An empty message accepts whatever the exception says, because find("") succeeds at
        // position 0; such rows check the exception type alone.
        struct Case
        {
            std::string name;
            Utils::ByteArray stream;
            std::string message;
        };
        // Cutting 3 bytes leaves one of the four checksum bytes, so the stream ends early although
        // its compressed data is whole. The plain text fails at the header: "pl" is 0x706c, or
        // 28780, which is not a multiple of 31 as zlib requires.
        const std::vector<Case> cases = {
            {"truncated", Utils::ByteArray(good.Data(), good.Size() - 3), "ZlibInflate is not completed!"},
            {"header only", Utils::ByteArray(good.Data(), 2), "ZlibInflate is not completed!"},
            {"not zlib", Bytes("plain text, no zlib"), ""},
            {"corrupt body", [&]
             {
                 Utils::ByteArray b = good;
                 // The data still inflates in full; the error comes from comparing its checksum
                 // with the altered trailer.
                 b.Data()[b.Size() - 1] ^= 0xFF;     // the Adler-32 trailer
                 return b;
             }(), ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Data record;
            record.m_binData = c.stream;
            try
            {
                DataText(record);
                // Reached when DataText returns normally. An exception of another type passes the
                // catch below and fails the test through gtest.
                ADD_FAILURE() << "accepted";
            }
            catch (const Utils::ZlibException& e)
            {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }

    // A bomb: a few kilobytes that would inflate past the bound. The bound
    // itself still inflates; one byte more is refused before it is held.
    TEST(TunnelText, InflatingStopsAtTheMessageBound)
    {
        const std::string atBound(c_maxMessage, '\0');
        const Utils::ByteArray fits = Compressed(atBound);
        EXPECT_LT(fits.Size(), 64u * 1024u);
        EXPECT_EQ(ZlipDecompress(fits, boost::none, nullptr).Size(), c_maxMessage);

        // Adding a char appends one real zero byte; the string literal "\0" would append nothing
        // and leave the text at the bound.
        const Utils::ByteArray bomb = Compressed(atBound + '\0');
        Data record;
        // m_strData stays empty, so DataText has to inflate the stream and meets the bound there.
        record.m_binData = bomb;
        EXPECT_THROW(DataText(record), Utils::ZlibException);
    }

    TEST(TunnelZlip, ReserveAndReallocatedFlag)
    {
        const std::string text(100000, 'z');
        // Starts as true so that the false expected below proves the call wrote the flag.
        bool reallocated = true;
        const Utils::ByteArray small = ZlipCompress(text.data(), text.size(), boost::none, &reallocated);
        EXPECT_FALSE(reallocated) << "1.5 x the input is room enough";
        EXPECT_EQ(small.Capacity(), 150000u);

        // One reserved byte cannot hold even the zlib header, so the output has to grow.
        ZlipCompress(text.data(), text.size(), std::size_t(1), &reallocated);
        EXPECT_TRUE(reallocated);

        // 100000 bytes from a few hundred: 8 x the input is not enough.
        EXPECT_EQ(Text(ZlipDecompress(small, boost::none, &reallocated)), text);
        EXPECT_TRUE(reallocated);
        // Reserving the exact inflated size is enough: the last byte fits without another growth
        // step.
        EXPECT_EQ(Text(ZlipDecompress(small, text.size(), &reallocated)), text);
        EXPECT_FALSE(reallocated);
    }

    // Starting from capacity 1, doubling reaches 65536 after 16 steps and 131072 after 17, so
    // 100000 single-byte writes may replace the buffer at most 17 times. Growing by a fixed amount
    // would break this limit and copy the contents far more often.
    TEST(TunnelZlip, SinkGrowsGeometrically)
    {
        OrvaneVdi::Common::ByteArrBiStream sink(1);
        std::size_t replacements = 0;
        std::size_t capacity = sink.Bytes().Capacity();
        for (int i = 0; i < 100000; ++i)
        {
            sink.Write(static_cast<unsigned char>(i));
            // A replacement shows up as a changed capacity between two writes.
            if (sink.Bytes().Capacity() != capacity) ++replacements;
            capacity = sink.Bytes().Capacity();
        }
        EXPECT_EQ(sink.Bytes().Size(), 100000u);
        // The cast on writing keeps the low byte of the index: 99999 is 390 x 256 + 159, so the
        // last byte is 159.
        EXPECT_EQ(sink.Bytes()[99999], static_cast<Platform::byte>(99999 & 0xFF));
        EXPECT_TRUE(sink.Reallocated());
        EXPECT_LE(replacements, 17u);
    }

    // Each row breaks one half of the checked condition: a null pointer with a size of 3, then a
    // valid pointer with a size of 0. Callers must rule out empty input beforehand, as
    // ShouldCompress does for MakeData.
    TEST(TunnelZlip, CompressingNothingIsFatal)
    {
        TestSupport::ExpectDeaths({
            {"null data", [] { ZlipCompress(nullptr, 3, boost::none, nullptr); }, SIGTERM,
             TestSupport::ContainsInOrder({"pData && (dataSize > 0)"})},
            {"no bytes", [] { ZlipCompress("a", 0, boost::none, nullptr); }, SIGTERM,
             TestSupport::ContainsInOrder({"pData && (dataSize > 0)"})},
        });
    }
}
