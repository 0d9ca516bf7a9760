// The linear congruential generator: its fixed sequence from seed 1, the
// scaling of Next into [0, range), and RandomString over default and given
// alphabets.

#include "Utils/Random.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
    // Next(0xFFFFFFFF) returns the new seed minus one, which makes the
    // generator's state visible.
    unsigned int NextSeed(Utils::Random& rnd)
    {
        // The product seed * (2^32 - 1) has seed - 1 as its high half: 134775814 gives 134775813,
        // and adding one restores it. Seed 0 is the exception: Next returns 0 for it as for seed
        // 1, so this helper gives 1 for both.
        return rnd.Next(0xFFFFFFFFu) + 1u;
    }

    TEST(Random, FreshGeneratorSequence)
    {
        Utils::Random rnd;
        EXPECT_EQ(rnd.Next(10), 0u);  // seed is now 134775814

        // A second generator is needed because the draw above has already moved rnd to the first
        // of these seeds.
        Utils::Random probe;
        const unsigned int seeds[] = {134775814u, 3698175007u, 870078620u, 1172187917u};
        for (unsigned int expected : seeds)
        {
            EXPECT_EQ(NextSeed(probe), expected);
        }
    }

    TEST(Random, SameSeedSameSequence)
    {
        // Seed 0 is included because it must be an ordinary start value, not a state in which the
        // generator sticks or falls back to a default.
        for (unsigned int seed : {0u, 1u, 0xDEADBEEFu})
        {
            Utils::Random a(seed), b(seed);
            for (int i = 0; i < 1000; ++i)
            {
                ASSERT_EQ(a.Next(1000003), b.Next(1000003)) << "seed " << seed << " draw " << i;
            }
        }
        Utils::Random byDefault, seededOne(1);
        EXPECT_EQ(byDefault.Next(0xFFFFFFFFu), seededOne.Next(0xFFFFFFFFu));
    }

    TEST(Random, RangeEdges)
    {
        // 649090867 is the seed whose successor is 0.
        Utils::Random wrapsToZero(649090867u);
        // Seeds 0 and 1 both scale to 0 here, so the result also shows that seed 0 does not
        // underflow to a huge value.
        EXPECT_EQ(wrapsToZero.Next(0xFFFFFFFFu), 0u);

        Utils::Random zeroRange, reference;
        EXPECT_EQ(zeroRange.Next(0), 0u);
        EXPECT_EQ(zeroRange.Next(0), 0u);
        // The reference makes the same number of draws with another range; equal seeds afterwards
        // show that the range has no influence on the state.
        reference.Next(5);
        reference.Next(5);
        EXPECT_EQ(NextSeed(zeroRange), NextSeed(reference)) << "Next(0) must still advance";

        Utils::Random one(12345);
        for (int i = 0; i < 100; ++i)
        {
            // The high half of seed * 1 is 0 for any 32-bit seed, so a range of one has a single
            // outcome.
            EXPECT_EQ(one.Next(1), 0u);
        }
    }

    // The value is the high half of seed * range: it stays below the range
    // and, for a power of two, equals the top bits of the seed.
    TEST(Random, ValueScalesSeedIntoRange)
    {
        const unsigned int ranges[] = {2u, 3u, 10u, 256u, 1000u, 65536u, 0x80000000u, 0xFFFFFFFEu};
        for (unsigned int range : ranges)
        {
            // The range doubles as the seed, which gives every range its own sequence. rnd and
            // probe start alike and advance once per round, so probe shows the seed from which rnd
            // made its value.
            Utils::Random rnd(range), probe(range);
            for (int i = 0; i < 2000; ++i)
            {
                const unsigned int value = rnd.Next(range);
                // The seed is held in 64 bits so that seed * range below does not wrap; in 32 bits
                // the high half would be lost.
                const unsigned long long seed = NextSeed(probe);
                ASSERT_LT(value, range);
                ASSERT_EQ(value, static_cast<unsigned int>((seed * range) >> 32)) << range;
            }
        }
        Utils::Random bytes(0), seeds(0);
        for (int i = 0; i < 1000; ++i)
        {
            // With range 256 the product is the seed shifted left by 8, and its high half is the
            // top byte of the seed.
            ASSERT_EQ(bytes.Next(256), NextSeed(seeds) >> 24);
        }
    }

    TEST(Random, RandomStringDraws)
    {
        struct Case { const char* name; int length; std::string alphabet; std::string expected; };
        const Case cases[] = {
            {"default alphabet", 8, "", "1rCGfJAN"},
            {"zero length", 0, "", ""},
            {"one letter", 5, "x", "xxxxx"},
        };
        for (const auto& c : cases)
        {
            // A new generator per case, so that each expected text starts from seed 1 and the
            // order of the cases does not matter.
            Utils::Random rnd;
            EXPECT_EQ(rnd.RandomString(c.length, c.alphabet), c.expected) << c.name;
        }

        Utils::Random rnd;
        EXPECT_EQ(rnd.RandomString(8), "1rCGfJAN");
    }

    TEST(Random, RandomStringAdvancesOncePerCharacter)
    {
        Utils::Random text, draws;
        const std::string alphabet = "ab";
        const std::string drawn = text.RandomString(64, alphabet);
        for (char c : drawn)
        {
            // Each character must come from exactly one draw, in order. With two letters the draw
            // is the top bit of the seed, so an extra or missing draw would soon break the match.
            ASSERT_EQ(c, alphabet[draws.Next(2)]);
        }
        EXPECT_EQ(NextSeed(text), NextSeed(draws));

        Utils::Random empty, untouched;
        EXPECT_EQ(empty.RandomString(0, "abc"), "");
        EXPECT_EQ(NextSeed(empty), NextSeed(untouched)) << "length 0 must not advance";
    }

    TEST(Random, NegativeLengthThrowsLengthError)
    {
        Utils::Random rnd;
        // The length is signed, so a negative value reaches the function; it must end in the
        // standard exception, not in an empty text.
        EXPECT_THROW(rnd.RandomString(-1, ""), std::length_error);
    }
}
