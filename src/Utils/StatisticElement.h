#pragma once
// Utils::StatisticElement: accumulates a series of values (count, sum,
// minimum, maximum, last value) and marks when the count or the sum
// overflowed; prints itself between a prefix and a suffix. A plain value
// owned by its user; not locked, so owners that share one lock it themselves.
//
// Two instances are built: <int, long, unsigned int> (integers with a 64-bit
// sum) and <double, double, unsigned int>.

#include <string>

namespace Utils
{
    namespace StatisticElementDetail
    {
        // Called by every constructor; does nothing.
        void FakeInit();
    }

    template<class TElement, class TAccum, class TCounter>
    class StatisticElement
    {
    public:
        // Bits of ToString's flags, printed in this order.
        enum PrintFlags
        {
            PrintLast = 1,
            PrintAverage = 2,
            PrintMin = 4,
            PrintMax = 8,
            PrintSum = 16,
            PrintCount = 32,
            PrintOverflow = 64,     // "[!]" when the overflow flag is set
        };

        StatisticElement(const std::string& prefix, const std::string& suffix);

        // Empties the element; prefix and suffix stay.
        void Reset();
        void Clear() { Reset(); }

        bool Empty() const { return m_count == 0; }
        TCounter Count() const { return m_count; }
        bool Overflow() const { return m_overflow; }

        // Adds one value. When the count wraps, the accumulation restarts
        // from this value with the overflow flag set.
        void Add(const TElement& value);

        // Merges another element into this one; merging into an empty element
        // copies the other one whole, prefix and suffix included.
        void Add(const StatisticElement& other);
        StatisticElement& operator+=(const StatisticElement& other)
        {
            Add(other);
            return *this;
        }

        // Each of these is a fatal assert on an empty element. The integer
        // average is the 64-bit quotient truncated toward zero.
        TElement Average() const;
        const TElement& Max() const;
        const TElement& Min() const;
        const TElement& Last() const;
        TAccum Sum() const;

        // Raises the maximum to max and lowers the minimum to min where they
        // go beyond the current extremes.
        void UpdateMinMax(const TElement& min, const TElement& max);

        static bool Mask(int flags, int bit) { return (flags & bit) != 0; }

        // Prefix, the items chosen by flags (PrintFlags), each followed by a
        // blank, or "(empty)" for an empty element, then the suffix.
        void ToString(std::string& out, int flags) const;
        std::string ToString(int flags) const;

    private:
        void AssertNotEmpty() const;
        void AddToSum(const TAccum& value);

        TElement m_last;
        TElement m_min;
        TElement m_max;
        TAccum m_sum;
        TCounter m_count;
        bool m_overflow;
        std::string m_prefix;
        std::string m_suffix;
    };

    extern template class StatisticElement<int, long, unsigned int>;
    extern template class StatisticElement<double, double, unsigned int>;

    using StatisticElementInt = StatisticElement<int, long, unsigned int>;
    using StatisticElementDouble = StatisticElement<double, double, unsigned int>;
}
