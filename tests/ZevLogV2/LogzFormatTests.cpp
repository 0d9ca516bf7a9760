// ZevLogV2::StreamTransform: the key stream of encrypted log files, against
// Boost.Random's uniform distribution over 0..255 (what files written by
// earlier builds were scrambled with) and a golden file body.

#include "ZevLogV2/Output/LogzFormat.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // The key bytes: the transform applied to zero bytes.
    std::vector<unsigned char> KeyBytes(ZevLogV2::StreamTransform& transform, std::size_t count)
    {
        std::string zeros(count, '\0');
        transform.BlockProcess(zeros.data(), zeros.size());
        return std::vector<unsigned char>(zeros.begin(), zeros.end());
    }

    TEST(LogzFormat, KeyStreamIsBoostsUniformByteDistribution)
    {
        boost::random::mt19937 generator(ZevLogV2::c_logzSeed);
        boost::random::uniform_int_distribution<> distribution(0, 255);
        std::vector<unsigned char> expected;
        for (int i = 0; i < 100000; ++i)
        {
            expected.push_back(static_cast<unsigned char>(distribution(generator)));
        }

        // Drawn in blocks of uneven sizes: the stream runs on across calls.
        ZevLogV2::StreamTransform transform;
        std::vector<unsigned char> actual;
        for (std::size_t block : {1u, 7u, 4096u, 1u, 95895u})
        {
            const std::vector<unsigned char> part = KeyBytes(transform, block);
            actual.insert(actual.end(), part.begin(), part.end());
        }
        EXPECT_EQ(actual, expected);
    }

    TEST(LogzFormat, GoldenKeyBytesAndBody)
    {
        ZevLogV2::StreamTransform keys;
        const std::vector<unsigned char> first = KeyBytes(keys, 8);
        EXPECT_EQ(first, (std::vector<unsigned char>{0x97, 0xEA, 0xA1, 0x67, 0xE8, 0x20, 0x8B, 0xDC}));

        ZevLogV2::StreamTransform writer;
        std::string body = "abc\r\n";
        writer.BlockProcess(body.data(), body.size());
        EXPECT_EQ(body, "\xF6\x88\xC2\x6A\xE2");

        // XOR from the same position gives the text back.
        ZevLogV2::StreamTransform reader;
        reader.BlockProcess(body.data(), body.size());
        EXPECT_EQ(body, "abc\r\n");
    }
}
