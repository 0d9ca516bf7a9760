// Gzip data of whole strings and gzip copies of files: the gzip wrapper,
// round trips across sizes and levels, partial results for truncated input,
// the exact error texts, the output bound, and file copies read back.

#include "Utils/CompressedFile.h"
#include "Utils/GzipString.h"
#include "Utils/Random.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
    // The largest size_t, for calls in which the output bound must not take effect.
    constexpr std::size_t c_noLimit = std::numeric_limits<std::size_t>::max();

    // Builds records with random numbers and strings, text that compresses without being uniform.
    // The size also seeds the generator, so different sizes start from different seeds.
    std::string JsonLikeText(std::size_t size)
    {
        Utils::Random rnd(static_cast<unsigned int>(size));
        std::string text;
        while (text.size() < size)
        {
            text += "{\"id\":" + std::to_string(rnd.Next(100000)) + ",\"data\":\"" +
                    rnd.RandomString(static_cast<int>(rnd.Next(30)), "") + "\"},";
        }
        // The loop stops at or past the wanted size; the cut makes it exact and may end inside a
        // record. For size 0 the loop does not run and the text is empty.
        text.resize(size);
        return text;
    }

    // Returns the text of a std::runtime_error, or a marker that matches no expected text when
    // nothing is thrown. Exceptions of other types pass through and fail the test.
    std::string RuntimeErrorText(const std::function<void()>& fn)
    {
        try
        {
            fn();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "(no exception)";
    }

    TEST(ZlibGzip, RoundTripAcrossSizesAndLevels)
    {
        // Empty and one-byte input, the sizes just below, at and above 64 KiB (65536), and 1 MiB,
        // which is many times that.
        const std::size_t sizes[] = {0, 1, 1000, 65535, 65536, 65537, 1 << 20};
        // For zlib -1 means its default level, 0 stores without compressing, and 9 compresses
        // hardest.
        for (int level : {-1, 0, 1, 9})
        {
            for (std::size_t size : sizes)
            {
                const std::string input = JsonLikeText(size);
                const std::string gz = Utils::compress_gzip(input, level);
                // A gzip member has a header of at least 10 bytes and a trailer of 8, so even
                // empty input gives 18 or more.
                ASSERT_GE(gz.size(), 18u);
                // The two gzip magic bytes, then 8 for the deflate method.
                EXPECT_EQ(gz.substr(0, 3), "\x1F\x8B\x08") << level << " " << size;
                EXPECT_EQ(Utils::decompress_gzip(gz, c_noLimit), input) << level << " " << size;
            }
        }
    }

    // Binary content with NUL bytes survives; only the first gzip member is
    // decoded.
    TEST(ZlibGzip, BinaryContentAndFirstMemberOnly)
    {
        std::string binary(70000, '\0');
        Utils::Random rnd(9);
        for (char& c : binary)
        {
            // Covers the full byte range, so zero bytes turn up among the data; a result cut at
            // the first one would fail the comparison.
            c = static_cast<char>(rnd.Next(256));
        }
        const std::string first = Utils::compress_gzip(binary, 6);
        EXPECT_EQ(Utils::decompress_gzip(first, c_noLimit), binary);

        // Whatever follows the end of the first member is ignored, be it another valid member or
        // plain garbage.
        const std::string two = first + Utils::compress_gzip("second member", 6);
        EXPECT_EQ(Utils::decompress_gzip(two, c_noLimit), binary);
        EXPECT_EQ(Utils::decompress_gzip(first + "trailing garbage", c_noLimit), binary);
    }

    // Truncated input gives the bytes decoded so far, without an error.
    TEST(ZlibGzip, TruncatedInputGivesPrefix)
    {
        const std::string input = JsonLikeText(200000);
        const std::string gz = Utils::compress_gzip(input, 6);
        // Cuts that leave nothing, a part of the 10-byte header, a third of the data, and all but
        // the last byte of the trailer.
        for (std::size_t size : {std::size_t(0), std::size_t(5), gz.size() / 3, gz.size() - 1})
        {
            const std::string out = Utils::decompress_gzip(gz.substr(0, size), c_noLimit);
            EXPECT_LE(out.size(), input.size()) << size;
            EXPECT_EQ(out, input.substr(0, out.size())) << size;
        }
        // An empty result would pass the prefix checks above. Half of the compressed data must
        // therefore give more than a third of the text, over 66666 of 200000 bytes.
        EXPECT_GT(Utils::decompress_gzip(gz.substr(0, gz.size() / 2), c_noLimit).size(), input.size() / 3);
    }

    // Compresses into the zlib format, which uses the same deflate data as gzip but another
    // header, so decompress_gzip has to refuse it.
    std::string ZlibFormat(const std::string& input)
    {
        // compressBound gives the worst-case size for the buffer. compress then sets size to the
        // length really written, and the resize cuts off the rest.
        uLongf size = compressBound(static_cast<uLong>(input.size()));
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(input.data()),
                 static_cast<uLong>(input.size()));
        out.resize(size);
        return out;
    }

    TEST(ZlibGzip, ErrorTexts)
    {
        std::string badCrc = Utils::compress_gzip("some text to protect", 6);
        // The trailer's last 8 bytes are the CRC and then the length, 4 bytes each, so size - 6 is
        // the third CRC byte. XOR with a non-zero mask is sure to change it.
        badCrc[badCrc.size() - 6] ^= 0x55;

        struct Case { const char* name; std::function<void()> fn; std::string text; };
        // The texts are compared in full, including zlib's own code and message. Level 10 fails
        // because zlib's levels end at 9.
        const Case cases[] = {
            {"zlib format is not gzip", [] { Utils::decompress_gzip(ZlibFormat("hello"), c_noLimit); },
             "Exception during zlib decompression: (-3) incorrect header check"},
            {"bad CRC", [&] { Utils::decompress_gzip(badCrc, c_noLimit); },
             "Exception during zlib decompression: (-3) incorrect data check"},
            {"level out of range", [] { Utils::compress_gzip("x", 10); },
             "deflateInit2 failed while compressing."},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(RuntimeErrorText(c.fn), c.text) << c.name;
        }
    }

    TEST(ZlibGzip, OutputBoundStopsCompressedBomb)
    {
        const std::size_t size = 4 << 20;
        const std::string bomb = Utils::compress_gzip(std::string(size, 'a'), 9);
        // 4194304 equal bytes must shrink below 8388, so the bounds tested below can only be about
        // the output and not about the input size.
        ASSERT_LT(bomb.size(), size / 500);

        // The bound is inclusive: output of exactly that size passes, while size - 1 in the loop
        // below already fails.
        EXPECT_EQ(Utils::decompress_gzip(bomb, size).size(), size);
        for (std::size_t bound : {size - 1, std::size_t(1) << 20, std::size_t(0)})
        {
            EXPECT_EQ(RuntimeErrorText([&] { Utils::decompress_gzip(bomb, bound); }),
                      "Exception during zlib decompression: output exceeds the limit")
                << bound;
        }
    }

    // Gives each test a new directory of its own under the system's temporary folder and removes
    // it with its content afterwards.
    class ZlibCompressedFile : public ::testing::Test
    {
    protected:
        // unique_path replaces each % with a random hex digit, so test runs side by side do not
        // share a directory.
        ZlibCompressedFile()
            : m_dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zlib-%%%%-%%%%-%%%%"))
        {
            boost::filesystem::create_directories(m_dir);
        }

        ~ZlibCompressedFile() override
        {
            // With an error_code remove_all reports a failure instead of throwing; an exception
            // leaving a destructor would end the process.
            boost::system::error_code ec;
            boost::filesystem::remove_all(m_dir, ec);
        }

        boost::filesystem::path Path(const char* name) const { return m_dir / name; }

        static void Save(const boost::filesystem::path& path, const std::string& bytes)
        {
            // The temporary stream is closed at the end of the statement, so the bytes are in the
            // file before the caller goes on.
            std::ofstream(path.string(), std::ios::binary) << bytes;
        }

        static std::string Load(const boost::filesystem::path& path)
        {
            // A file that cannot be opened gives an empty string, which the callers' checks then
            // reject.
            std::ifstream in(path.string(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }

        boost::filesystem::path m_dir;
    };

    TEST_F(ZlibCompressedFile, CopyInflatesBackToSource)
    {
        for (std::size_t size : {std::size_t(0), std::size_t(4095), std::size_t(4096), std::size_t(300000)})
        {
            const std::string content = JsonLikeText(size);
            Save(Path("source.json"), content);
            // The destination already exists, so the header check below would fail if the copy
            // were appended to it.
            Save(Path("copy.gz"), "old content that must go");

            Utils::CompressedFile(Path("source.json").wstring(), Path("copy.gz").wstring()).MakeDest(true);

            const std::string gz = Load(Path("copy.gz"));
            ASSERT_GE(gz.size(), 18u) << size;
            EXPECT_EQ(gz.substr(0, 3), "\x1F\x8B\x08") << size;
            // Bytes 4 to 7 of a gzip header hold the modification time.
            EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "modification time 0";
            EXPECT_EQ(Utils::decompress_gzip(gz, c_noLimit), content) << size;
        }
    }

    // Names reach the file system as UTF-8 whatever the process locale (the
    // test binary also runs this under LC_ALL=C).
    TEST_F(ZlibCompressedFile, NonAsciiPaths)
    {
        const std::string content = "data in a folder with a non-ASCII name";
        // The names are spelled as UTF-8 bytes, so they do not depend on the encoding of this
        // source file.
        const std::string dir = (m_dir / "d\xC3\xA9j\xC3\xA0").string();
        boost::filesystem::create_directories(dir);
        const std::string source = dir + "/\xC3\xA9t\xC3\xA9.txt";
        const std::string copy = dir + "/copie \xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F.gz";
        Save(source, content);

        // CompressedFile takes wide paths while Save and Load use the narrow ones. The test passes
        // when both forms lead to the same files.
        Utils::CompressedFile(Utils::Utf8ToWstring(source), Utils::Utf8ToWstring(copy)).MakeDest(false);

        EXPECT_EQ(Utils::decompress_gzip(Load(copy), c_noLimit), content);
    }
}
