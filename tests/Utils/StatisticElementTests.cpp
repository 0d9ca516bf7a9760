// Statistics accumulator: the printed text, integer averages, overflow of the
// count and of a double sum, merging (also of an element with itself) and the
// asserts of an empty element.

#include "Utils/StatisticElement.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <climits>
#include <string>

namespace
{
    using IntStat = Utils::StatisticElementInt;
    using DoubleStat = Utils::StatisticElementDouble;

    // 63 sets the six lowest bits. The texts expected for it list last, avg, min, max, sum and
    // count, in that order.
    constexpr int c_allItems = 63;

    // Values go in from left to right, so the rightmost one is what Last() returns.
    IntStat Filled(std::initializer_list<int> values, const std::string& prefix = "P", const std::string& suffix = "S")
    {
        IntStat s(prefix, suffix);
        for (int v : values) s.Add(v);
        return s;
    }

    // An element of the given count (all values 1), built by merging doubled
    // copies so that counts near 2^32 cost a few dozen steps.
    IntStat WithCount(unsigned int count)
    {
        // Both elements have empty texts, because the first merge into an empty element also
        // copies the prefix and suffix. A count of 0 returns this element still empty.
        IntStat result("", "");
        IntStat power("", "");
        power.Add(1);
        // Walks the bits of count from the lowest up, while power holds 1, 2, 4 and so on values.
        // For 5 (binary 101) it merges 1, skips 2 and merges 4.
        while (count != 0)
        {
            if (count & 1u) result += power;
            count >>= 1;
            // Doubling stops at the highest set bit. With bit 31 set, one more step would take
            // power from 2^31 to 2^32 values and wrap its count.
            if (count != 0) power += power;
        }
        return result;
    }

    TEST(StatisticElement, PrintsChosenItemsBetweenPrefixAndSuffix)
    {
        // The backing arrays of the lists live as long as the table only because Case is an
        // aggregate initialized with braces. A constructor taking the list would leave them
        // dangling.
        struct Case { std::initializer_list<int> values; int flags; const char* expected; };
        // An empty element prints "(empty)" whatever the flags. With values, the flags pick the
        // items but not their order, so PrintMax | PrintLast still prints last first.
        // PrintOverflow adds nothing while no overflow has happened.
        const Case cases[] = {
            {{}, c_allItems, "P(empty)S"},
            {{}, 0, "P(empty)S"},
            {{3, 5, 1}, c_allItems, "Plast = 1 avg = 3 min = 1 max = 5 sum = 9 count = 3 S"},
            {{3, 5, 1}, IntStat::PrintMax | IntStat::PrintLast, "Plast = 1 max = 5 S"},
            {{3, 5, 1}, 0, "PS"},
            {{3, 5, 1}, IntStat::PrintOverflow, "PS"},
            {{-3, -4}, IntStat::PrintAverage, "Pavg = -3 S"},
        };
        for (const Case& c : cases)
        {
            const IntStat s = Filled(c.values);
            EXPECT_EQ(s.ToString(c.flags), c.expected);
            // The old content shows that this overload replaces the string instead of appending to
            // it.
            std::string out = "old";
            s.ToString(out, c.flags);
            EXPECT_EQ(out, c.expected);
        }
    }

    TEST(StatisticElement, IntegerAverageTruncatesTowardZero)
    {
        // -7 / 2 is -3.5, which becomes -3 and not -4.
        EXPECT_EQ(Filled({-3, -4}).Average(), -3);
        EXPECT_EQ(Filled({3, 4}).Average(), 3);
        EXPECT_EQ(Filled({INT_MAX, INT_MAX, INT_MAX}).Average(), INT_MAX);  // 64-bit sum, no overflow
        // The factor 2L makes the expected value a long, which must have 64 bits to hold twice
        // INT_MAX.
        EXPECT_EQ(Filled({INT_MAX, INT_MAX}).Sum(), 2L * INT_MAX);
    }

    TEST(StatisticElement, ResetEmptiesButKeepsTexts)
    {
        IntStat s = Filled({7, 9});
        s.Reset();
        EXPECT_TRUE(s.Empty());
        EXPECT_EQ(s.ToString(c_allItems), "P(empty)S");

        // All items must come from -2 alone: a minimum or maximum left from 7 and 9, or a start
        // value of 0, would show here.
        s.Add(-2);
        EXPECT_EQ(s.ToString(c_allItems), "Plast = -2 avg = -2 min = -2 max = -2 sum = -2 count = 1 S");
    }

    TEST(StatisticElement, MergeCombinesExtremesSumsCountsAndTakesOthersLast)
    {
        // The sum is 4 + 6 + 10 - 1 + 2 = 21 and 21 / 5 truncates to 4. A target that already has
        // values keeps its own texts, so "Q" and "R" do not appear.
        IntStat a = Filled({4, 6});
        a += Filled({10, -1, 2}, "Q", "R");
        EXPECT_EQ(a.ToString(c_allItems), "Plast = 2 avg = 4 min = -1 max = 10 sum = 21 count = 5 S");

        IntStat unchanged = Filled({4});
        // Merging an empty element changes nothing, not even the last value.
        unchanged.Add(IntStat("Q", "R"));
        EXPECT_EQ(unchanged.ToString(c_allItems), "Plast = 4 avg = 4 min = 4 max = 4 sum = 4 count = 1 S");
    }

    TEST(StatisticElement, MergeIntoEmptyCopiesTextsToo)
    {
        IntStat empty("P", "S");
        empty.Add(Filled({1, 2}, "<", ">"));
        EXPECT_EQ(empty.ToString(IntStat::PrintCount), "<count = 2 >");
    }

    TEST(StatisticElement, MergeWithItselfDoubles)
    {
        // Source and target are the same object, so the merge must not read a field after changing
        // it in a way that spoils the result. WithCount relies on this for its doubling.
        IntStat s = Filled({1, 3});
        s += s;
        EXPECT_EQ(s.ToString(c_allItems), "Plast = 3 avg = 2 min = 1 max = 3 sum = 8 count = 4 S");
    }

    TEST(StatisticElement, CountWrapRestartsWithOverflowFlag)
    {
        // Two more values bring the count exactly to UINT_MAX, the largest one that fits, and the
        // flag must still be clear.
        IntStat s = WithCount(UINT_MAX - 2);
        s.Add(9);
        s.Add(-20);
        ASSERT_EQ(s.Count(), UINT_MAX);
        EXPECT_FALSE(s.Overflow());

        // The extremes survive; sum and count start again from the wrapping value.
        IntStat wrapped = WithCount(UINT_MAX);
        // The count would become 0 here. It restarts at 1 with the sum 5, while the minimum 1 from
        // the earlier values stays.
        wrapped.Add(5);
        EXPECT_TRUE(wrapped.Overflow());
        EXPECT_EQ(wrapped.Count(), 1u);
        EXPECT_EQ(wrapped.Sum(), 5);
        EXPECT_EQ(wrapped.Min(), 1);
        EXPECT_EQ(wrapped.Max(), 5);
        EXPECT_EQ(wrapped.ToString(IntStat::PrintOverflow), "[!]");
    }

    TEST(StatisticElement, MergeCountWrapCopiesOtherWithOverflowFlag)
    {
        // 0x80000000 + 0x80000001 exceeds 2^32 by one. The target then takes over the other
        // element's count, 0x80000001, rather than the wrapped remainder 1.
        IntStat big = WithCount(0x80000000u);
        IntStat other = WithCount(0x80000000u);
        other.Add(42);
        big.Add(other);
        EXPECT_TRUE(big.Overflow());
        EXPECT_EQ(big.Count(), 0x80000001u);
        EXPECT_EQ(big.Last(), 42);

        // Without a wrap, either element's flag carries over.
        IntStat flagged = WithCount(UINT_MAX);
        // After this wrap the element holds one value and the flag, so merging it into one value
        // gives a count of 2 with no new wrap.
        flagged.Add(1);
        IntStat plain = Filled({2});
        plain += flagged;
        EXPECT_TRUE(plain.Overflow());
        EXPECT_EQ(plain.Count(), 2u);
    }

    TEST(StatisticElement, UpdateMinMaxOnlyWidens)
    {
        IntStat s = Filled({5, 6});
        // The arguments are the minimum, then the maximum. 7 is above the current minimum 5 and 4
        // is below the current maximum 6, so neither may move.
        s.UpdateMinMax(7, 4);
        EXPECT_EQ(s.Min(), 5);
        EXPECT_EQ(s.Max(), 6);
        s.UpdateMinMax(-1, 10);
        EXPECT_EQ(s.Min(), -1);
        EXPECT_EQ(s.Max(), 10);
    }

    TEST(StatisticElement, MaskTestsOneBit)
    {
        // The second argument is a mask, not a bit position: 6 & 2 is 2, but 5 & 2 is 0.
        EXPECT_TRUE(IntStat::Mask(6, 2));
        EXPECT_FALSE(IntStat::Mask(5, 2));
    }

    TEST(StatisticElementDouble, LostPrecisionAndInfinitySetTheFlag)
    {
        // Near 1e17 neighbouring doubles are 16 apart, so adding 1.0 leaves the sum as it was.
        // That unchanged sum is what raises the flag.
        DoubleStat s("", "");
        s.Add(1e17);
        s.Add(1.0);
        EXPECT_TRUE(s.Overflow());
        EXPECT_EQ(s.Sum(), 1e17);

        // Adding 0.0 also leaves the sum unchanged, but nothing is lost, so the flag must stay
        // clear while count, minimum and last value still update.
        DoubleStat zero("", "");
        zero.Add(2.5);
        zero.Add(0.0);
        EXPECT_FALSE(zero.Overflow());
        EXPECT_EQ(zero.Sum(), 2.5);
        EXPECT_EQ(zero.Count(), 2u);
        EXPECT_EQ(zero.Min(), 0.0);
        EXPECT_EQ(zero.Last(), 0.0);

        // The sum that becomes infinite still moved up; the next value is lost.
        DoubleStat inf("", "");
        inf.Add(1e308);
        inf.Add(1e308);
        EXPECT_FALSE(inf.Overflow());
        inf.Add(1.0);
        EXPECT_TRUE(inf.Overflow());

        DoubleStat negative("", "");
        negative.Add(-1e17);
        negative.Add(-1.0);
        EXPECT_TRUE(negative.Overflow());
    }

    TEST(StatisticElementDouble, PrintsSixSignificantDigits)
    {
        // The average is about 411522.500003, which rounds up to 411523 at six digits. Only the
        // text is rounded; Average() itself keeps the full precision, as checked below.
        DoubleStat s("[", "]");
        s.Add(0.5);
        s.Add(1234567.0);
        s.Add(0.00001);
        EXPECT_EQ(s.ToString(c_allItems),
                  "[last = 1e-05 avg = 411523 min = 1e-05 max = 1.23457e+06 sum = 1.23457e+06 count = 3 ]");
        EXPECT_DOUBLE_EQ(s.Average(), (0.5 + 1234567.0 + 0.00001) / 3);
    }

    TEST(StatisticElementDeathTest, ReadingAnEmptyElementIsFatal)
    {
        // Each case must end with SIGTERM and show the failed condition !Empty() in its output.
        auto asserts = [](const std::string& name, std::function<void()> fn) {
            return TestSupport::DeathCase{name, std::move(fn), SIGTERM, testing::HasSubstr("!Empty()")};
        };
        TestSupport::ExpectDeaths({
            asserts("Average", [] { IntStat("", "").Average(); }),
            asserts("Max", [] { IntStat("", "").Max(); }),
            asserts("Min", [] { DoubleStat("", "").Min(); }),
            asserts("Last", [] { IntStat("", "").Last(); }),
            asserts("Sum after Reset", [] {
                // Reset makes an element that had a value as unreadable as a new one.
                IntStat s = Filled({1});
                s.Reset();
                s.Sum();
            }),
        });
    }
}
