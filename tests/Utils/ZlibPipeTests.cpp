// The streaming zlib pipes: round trips at every size class and split, the
// zlib header, stream ends inside a block, truncated, corrupt and foreign
// input, the output bound against compressed bombs, and the fatal misuse
// checks.

#include "Utils/ZlibPipe.h"

#include "Support/DeathTest.h"
#include "Support/HookSink.h"
#include "Utils/Random.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<unsigned char>;

    // The largest size there is: as an output bound it is never reached, and as a block size it
    // puts all data into one block.
    constexpr std::size_t c_noLimit = std::numeric_limits<std::size_t>::max();

    // Collects everything written, and the size of every write.
    class VectorSink : public Utils::IBiWriterStream
    {
    public:
        // Goes through the block overload, so a single byte is recorded as a write of size 1.
        void Write(unsigned char byte) override
        {
            Write(&byte, 1);
        }

        void Write(const void* data, std::size_t size) override
        {
            const auto* p = static_cast<const unsigned char*>(data);
            bytes.insert(bytes.end(), p, p + size);
            writes.push_back(size);
        }

        Bytes bytes;
        std::vector<std::size_t> writes;
    };

    // The size is also the seed, so equal sizes give equal text and a failure can be repeated.
    Bytes JsonLikeText(std::size_t size)
    {
        Utils::Random rnd(static_cast<unsigned int>(size));
        std::string text;
        while (text.size() < size)
        {
            text += "{\"id\":" + std::to_string(rnd.Next(100000)) + ",\"type\":\"recv\",\"data\":\"" +
                    rnd.RandomString(static_cast<int>(rnd.Next(40)), "abcdef \\u00e9") + "\"},";
        }
        // The loop adds whole records and usually overshoots, so the text is cut to the exact
        // size, often in the middle of a record.
        return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    }

    // Data that deflate can hardly shrink, the opposite of the zeros case. It is repeatable, as
    // the seed is derived from the size.
    Bytes RandomBytes(std::size_t size)
    {
        Utils::Random rnd(static_cast<unsigned int>(size) * 31u + 7u);
        Bytes data(size);
        for (auto& b : data)
        {
            b = static_cast<unsigned char>(rnd.Next(256));
        }
        return data;
    }

    // Compresses data as consecutive blocks of at most blockSize bytes, the
    // last one final.
    Bytes Deflate(const Bytes& data, std::size_t blockSize = c_noLimit, int buffSize = 8192)
    {
        VectorSink sink;
        Utils::ZlibDeflate deflater(sink, buffSize);
        std::size_t offset = 0;
        // The data must not be empty: the body would then run once with a size of 0, which Add
        // treats as fatal misuse.
        do
        {
            const std::size_t n = std::min(blockSize, data.size() - offset);
            // The final flag is set exactly for the block that reaches the end. With 50000 bytes
            // and blocks of 4096, twelve blocks cover 49152 bytes and the thirteenth passes the
            // last 848 as final.
            deflater.Add(data.data() + offset, static_cast<int>(n), offset + n == data.size());
            offset += n;
        } while (offset < data.size());
        // Copied while the deflater still exists, so the final Add must already have written the
        // end of the stream to the sink.
        return sink.bytes;
    }

    // The outcome of one Add call. The consumed count is smaller than the input when the stream
    // ends before the data does.
    struct InflateResult
    {
        Bytes bytes;
        std::vector<std::size_t> writes;
        int consumed;
        bool finished;
    };

    InflateResult InflateWhole(const Bytes& data, int buffSize = 8192, std::size_t maxOutput = c_noLimit)
    {
        VectorSink sink;
        Utils::ZlibInflate inflater(sink, buffSize, maxOutput);
        // Starts as true so that a test expecting false proves that Add really sets the flag.
        bool finished = true;
        const int consumed = inflater.Add(data.data(), static_cast<int>(data.size()), finished);
        return {sink.bytes, sink.writes, consumed, finished};
    }

    std::wstring InflateErrorText(const Bytes& data)
    {
        try
        {
            InflateWhole(data);
        }
        catch (const Utils::ZlibException& e)
        {
            return e.Msg();
        }
        // Differs from every message the tests expect, so a missing exception shows up as a
        // readable mismatch. Exceptions of other types pass through and fail the test by
        // themselves.
        return L"(no exception)";
    }

    TEST(ZlibPipe, RoundTripEverySizeClass)
    {
        // 8191, 8192 and 8193 lie around the default buffer size, where an output that exactly
        // fills the buffer is easily mishandled.
        const std::size_t sizes[] = {1, 2, 100, 1023, 1024, 8191, 8192, 8193, 65536, 1 << 20};
        struct Kind { const char* name; Bytes (*make)(std::size_t); };
        const Kind kinds[] = {
            {"json text", JsonLikeText},
            {"random bytes", RandomBytes},
            {"zeros", [](std::size_t n) { return Bytes(n, 0); }},
        };
        for (const auto& kind : kinds)
        {
            for (std::size_t size : sizes)
            {
                const Bytes input = kind.make(size);
                const Bytes compressed = Deflate(input);
                ASSERT_GE(compressed.size(), 2u);
                // 0x78 stands for deflate with a 32 KB window and 0x9C for the default level.
                // Together they satisfy the header check, as 0x789C is 30876, or 31 times 996.
                EXPECT_EQ(compressed[0], 0x78) << kind.name << " " << size;
                EXPECT_EQ(compressed[1], 0x9C) << kind.name << " " << size;

                const InflateResult out = InflateWhole(compressed);
                EXPECT_TRUE(out.finished) << kind.name << " " << size;
                EXPECT_EQ(out.consumed, static_cast<int>(compressed.size())) << kind.name << " " << size;
                EXPECT_TRUE(out.bytes == input) << kind.name << " " << size;
            }
        }
    }

    // Small buffers force many passes on both sides; every write is a piece
    // of at most one buffer, in order.
    TEST(ZlibPipe, SmallBuffersWriteSeveralPiecesInOrder)
    {
        const Bytes input = JsonLikeText(20000);
        for (int buffSize : {1, 7, 64, 1000})
        {
            const Bytes compressed = Deflate(input, c_noLimit, buffSize);
            const InflateResult out = InflateWhole(compressed, buffSize);
            EXPECT_TRUE(out.bytes == input) << buffSize;
            // No write may exceed the buffer, which sets a minimum number of writes: for 20000
            // bytes and a buffer of 1000 the count must be above 19, so at least 20.
            EXPECT_GT(out.writes.size(), input.size() / static_cast<std::size_t>(buffSize) - 1) << buffSize;
            for (std::size_t w : out.writes)
            {
                // An empty write would mean that a pass without output still reached the sink.
                ASSERT_GE(w, 1u);
                ASSERT_LE(w, static_cast<std::size_t>(buffSize));
            }
        }
    }

    TEST(ZlibPipe, DeflateInSeveralBlocks)
    {
        const Bytes input = JsonLikeText(50000);
        // Block size 1 makes 50000 calls, while 49999 leaves a final block of a single byte.
        for (std::size_t blockSize : {1u, 13u, 4096u, 49999u})
        {
            const Bytes compressed = Deflate(input, blockSize);
            EXPECT_TRUE(InflateWhole(compressed).bytes == input) << blockSize;
        }
    }

    // Each block is consumed whole until the one that ends the stream.
    TEST(ZlibPipe, InflateSplitAtEveryOffset)
    {
        const Bytes input = JsonLikeText(3000);
        const Bytes compressed = Deflate(input);
        const int total = static_cast<int>(compressed.size());
        // Both parts keep at least one byte because Add rejects an empty block. The cuts fall
        // inside the two-byte header, the compressed body and the four-byte checksum.
        for (int cut = 1; cut < total; ++cut)
        {
            VectorSink sink;
            Utils::ZlibInflate inflater(sink, 512, c_noLimit);
            bool finished = true;
            ASSERT_EQ(inflater.Add(compressed.data(), cut, finished), cut) << cut;
            // Holds even for the last cut, where only one checksum byte is missing: the stream has
            // not ended until its trailer is complete.
            ASSERT_FALSE(finished) << cut;
            ASSERT_EQ(inflater.Add(compressed.data() + cut, total - cut, finished), total - cut) << cut;
            ASSERT_TRUE(finished) << cut;
            ASSERT_TRUE(sink.bytes == input) << cut;
        }
    }

    TEST(ZlibPipe, StreamEndInsideBlockLeavesTrailingBytes)
    {
        const Bytes input = JsonLikeText(5000);
        Bytes data = Deflate(input);
        const int streamSize = static_cast<int>(data.size());
        // A second valid stream follows directly. Decoding must stop at the first end and leave
        // these bytes to the caller, who finds them through the consumed count.
        const Bytes next = Deflate(JsonLikeText(100));
        data.insert(data.end(), next.begin(), next.end());

        const InflateResult out = InflateWhole(data);
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.consumed, streamSize);
        EXPECT_TRUE(out.bytes == input);
    }

    // A truncated stream is consumed completely without an error and without
    // the end flag; the owner decides that it is a failure.
    TEST(ZlibPipe, TruncatedStreamConsumedWithoutEnd)
    {
        const Bytes input = JsonLikeText(10000);
        const Bytes compressed = Deflate(input);
        for (std::size_t size = 1; size < compressed.size(); ++size)
        {
            const Bytes part(compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(size));
            const InflateResult out = InflateWhole(part);
            ASSERT_FALSE(out.finished) << size;
            ASSERT_EQ(out.consumed, static_cast<int>(size)) << size;
            // How much output a cut stream yields depends on where it was cut, so whatever came
            // out is only required to be a prefix of the input.
            ASSERT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), input.begin())) << size;
        }
    }

    // Deflates all of `input` in one call through a stream the caller has set
    // up, then ends the stream.
    Bytes DeflateWhole(z_stream& s, const Bytes& input)
    {
        // The stream must be initialised, with any dictionary already set, before the bound is
        // asked for. With that much room, one deflate call with Z_FINISH completes the stream.
        Bytes out(deflateBound(&s, input.size()));
        s.next_in = const_cast<Bytef*>(input.data());
        s.avail_in = static_cast<uInt>(input.size());
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
        // The count is taken from the stream before deflateEnd releases its state.
        out.resize(s.total_out);
        deflateEnd(&s);
        return out;
    }

    Bytes WithDictionary(const Bytes& input)
    {
        z_stream s{};
        EXPECT_EQ(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK);
        const char dict[] = "\"type\":\"recv\"";
        // Has to come before the first deflate call, as the header announces the dictionary. The
        // length leaves out the terminating null character.
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dict), sizeof(dict) - 1);
        return DeflateWhole(s, input);
    }

    // The bound zlib gives counts the gzip header and trailer too.
    Bytes Gzip(const Bytes& input)
    {
        z_stream s{};
        // 31 is 15 + 16: a window of 15 bits, with 16 added to ask for a gzip wrapper in place of
        // the zlib one.
        EXPECT_EQ(deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
        return DeflateWhole(s, input);
    }

    TEST(ZlibPipe, CorruptOrForeignInputIsInflateError)
    {
        const Bytes input = JsonLikeText(4000);
        const Bytes good = Deflate(input);

        Bytes badHeaderCheck = good;
        // Turns 0x9C into 0x9D. 0x789D is 30877, which leaves a remainder of 1 when divided by 31,
        // so the header is refused.
        badHeaderCheck[1] ^= 0x01;
        Bytes badChecksum = good;
        // Damages only the last checksum byte, so the error can be noticed only after the whole
        // body has been decoded.
        badChecksum.back() ^= 0xFF;
        Bytes badBody = good;
        badBody[good.size() / 2] ^= 0xFF;
        Bytes badBlockType = good;
        // Byte 2 is the first after the zlib header. Its bit 0 marks a last block and bits 1 and 2
        // hold the type, so setting both gives 3.
        badBlockType[2] |= 0x06;  // first block header: reserved type 3

        struct Case { const char* name; Bytes data; };
        // The gzip and dictionary streams are well formed but of a kind the pipe does not accept.
        // The text starts with 0x78 like a real stream and fails on its second byte: 0x7878 is
        // 30840, which leaves 26 when divided by 31.
        const Case cases[] = {
            {"header check", badHeaderCheck},
            {"Adler-32 trailer", badChecksum},
            {"body byte", badBody},
            {"reserved block type", badBlockType},
            {"gzip instead of zlib", Gzip(input)},
            {"preset dictionary", WithDictionary(input)},
            {"text", Bytes(200, 'x')},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(InflateErrorText(c.data), L"inflate error") << c.name;
        }
    }

    TEST(ZlibPipe, FailureIsReportedToHooksOnce)
    {
        // Must exist before the exception is raised in order to record it.
        TestSupport::HookSink sink;
        EXPECT_THROW(InflateWhole(Bytes(10, 'x')), Utils::ZlibException);
        const auto records = sink.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].typeName, typeid(Utils::ZlibException).name());
        EXPECT_EQ(records[0].msg, L"inflate error");
    }

    // A stream that would inflate beyond the bound throws before the excess
    // reaches the sink; up to the bound it inflates normally.
    TEST(ZlibPipe, OutputBoundStopsCompressedBomb)
    {
        const std::size_t size = 8 << 20;
        const Bytes bomb = Deflate(Bytes(size, 0));
        // Makes sure that the input really is a bomb: 8 MiB of zeros must shrink below 16777
        // bytes.
        ASSERT_LT(bomb.size(), size / 500);

        struct Case { std::size_t maxOutput; int buffSize; bool fits; };
        // The bound is inclusive: output of exactly that size fits, and one byte less makes it
        // fail. The buffer of 1000 does not divide 8 MiB evenly, so there the last pass is a
        // partial one.
        const Case cases[] = {
            {size, 8192, true},
            {size, 1000, true},
            {size - 1, 8192, false},
            {size - 1, 1000, false},
            {1 << 20, 8192, false},
            {0, 8192, false},
        };
        for (const auto& c : cases)
        {
            VectorSink sink;
            Utils::ZlibInflate inflater(sink, c.buffSize, c.maxOutput);
            bool finished = false;
            if (c.fits)
            {
                EXPECT_EQ(inflater.Add(bomb.data(), static_cast<int>(bomb.size()), finished),
                          static_cast<int>(bomb.size())) << c.maxOutput;
                EXPECT_TRUE(finished);
                EXPECT_EQ(sink.bytes.size(), size);
                continue;
            }
            try
            {
                inflater.Add(bomb.data(), static_cast<int>(bomb.size()), finished);
                ADD_FAILURE() << "no exception for bound " << c.maxOutput;
            }
            catch (const Utils::ZlibException& e)
            {
                EXPECT_EQ(e.Msg(), L"inflate output exceeds the limit");
            }
            EXPECT_LE(sink.bytes.size(), c.maxOutput);
            // Output is lost only from the pass that would cross the bound. With a bound of
            // 8388607 and full buffers of 8192, 1023 writes deliver 8380416 bytes; adding one more
            // buffer gives 8388608, just above the bound.
            EXPECT_GT(sink.bytes.size() + static_cast<std::size_t>(c.buffSize), c.maxOutput);
        }
    }

    TEST(ZlibPipe, OutputBoundCountsAcrossBlocks)
    {
        const Bytes input = JsonLikeText(30000);
        const Bytes compressed = Deflate(input);
        const int half = static_cast<int>(compressed.size() / 2);

        VectorSink sink;
        Utils::ZlibInflate inflater(sink, 4096, input.size() - 1);
        bool finished = false;
        // Stands outside EXPECT_THROW because the first half has to fit. The bound is one byte
        // below the full output, so the second call throws only if the count carries over from
        // this one.
        inflater.Add(compressed.data(), half, finished);
        EXPECT_THROW(inflater.Add(compressed.data() + half, static_cast<int>(compressed.size()) - half, finished),
                     Utils::ZlibException);
        EXPECT_LT(sink.bytes.size(), input.size());
    }

    TEST(ZlibPipe, NegativeBufferSizeIsLengthError)
    {
        VectorSink sink;
        // Construction alone throws here, without a call to Add. A size of 0 is different: it can
        // be constructed and becomes fatal in Add, as the death test below shows.
        EXPECT_THROW(Utils::ZlibDeflate(sink, -1), std::length_error);
        EXPECT_THROW(Utils::ZlibInflate(sink, -1, c_noLimit), std::length_error);
    }

    // The text serves as the name of the case and as the expected expression. The markers and line
    // breaks around it make the report match the whole expression, not just a part of it.
    TestSupport::DeathCase Asserts(const std::string& text, std::function<void()> fn)
    {
        return {text, std::move(fn), SIGTERM, testing::HasSubstr(">>>\n" + text + "\n<<<\n")};
    }

    TEST(ZlibPipeDeathTest, MisuseIsFatalWithTheCheckedExpression)
    {
        // Valid input is prepared up front, so that each case breaks a single rule and dies on the
        // check it names.
        const Bytes data = JsonLikeText(100);
        const Bytes packed = Deflate(data);
        const int size = static_cast<int>(data.size());
        const int packedSize = static_cast<int>(packed.size());
        VectorSink sink;
        bool finished = false;

        TestSupport::ExpectDeaths({
            Asserts("pData != 0", [&] { Utils::ZlibDeflate(sink, 64).Add(nullptr, size, true); }),
            Asserts("dataSize > 0", [&] { Utils::ZlibDeflate(sink, 64).Add(data.data(), 0, true); }),
            Asserts("!m_buff.empty()", [&] { Utils::ZlibDeflate(sink, 0).Add(data.data(), size, true); }),
            Asserts("!m_finalize", [&] {
                // The first Add is legal and closes the stream with its final flag, so it is the
                // second that dies.
                Utils::ZlibDeflate deflater(sink, 64);
                deflater.Add(data.data(), size, true);
                deflater.Add(data.data(), size, true);
            }),
            Asserts("pData != 0", [&] {
                Utils::ZlibInflate(sink, 64, c_noLimit).Add(nullptr, packedSize, finished);
            }),
            Asserts("dataSize > 0", [&] {
                // A negative size shows that the check covers more than the zero used in the
                // deflate case.
                Utils::ZlibInflate(sink, 64, c_noLimit).Add(packed.data(), -1, finished);
            }),
            Asserts("!m_buff.empty()", [&] {
                Utils::ZlibInflate(sink, 0, c_noLimit).Add(packed.data(), packedSize, finished);
            }),
            Asserts("!m_finalized", [&] {
                // The first call reads the whole stream up to its end. Any further Add is then
                // misuse, even with valid data.
                Utils::ZlibInflate inflater(sink, 64, c_noLimit);
                inflater.Add(packed.data(), packedSize, finished);
                inflater.Add(packed.data(), packedSize, finished);
            }),
        });
    }
}
