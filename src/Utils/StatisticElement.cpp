/*
 * Accumulates values into a count, sum, extremes and last value, one at a time or by merging two
 * elements. Both ways go through AddToSum and UpdateMinMax, and a count of zero is the sole mark
 * of emptiness. The template bodies live here, so the instantiations at the end decide which
 * element types can be linked.
 */
#include "Utils/StatisticElement.h"

#include "ESS/ErrorsSubsystem.h"

#include <sstream>

namespace Utils
{
    void StatisticElementDetail::FakeInit()
    {
    }

    template<class TElement, class TAccum, class TCounter>
    StatisticElement<TElement, TAccum, TCounter>::StatisticElement(const std::string& prefix,
                                                                   const std::string& suffix)
        : m_last(), m_min(), m_max(), m_sum(), m_count(), m_overflow(false), m_prefix(prefix), m_suffix(suffix)
    {
        StatisticElementDetail::FakeInit();
    }

    template<class TElement, class TAccum, class TCounter>
    void StatisticElement<TElement, TAccum, TCounter>::Reset()
    {
        // The extremes and the last value stay stale; no getter returns them while the count is 0,
        // and the next Add overwrites them.
        m_count = 0;
        m_sum = 0;
        m_overflow = false;
    }

    template<class TElement, class TAccum, class TCounter>
    void StatisticElement<TElement, TAccum, TCounter>::AddToSum(const TAccum& value)
    {
        if (value == 0) return;

        // With doubles, 1e17 + 1.0 is 1e17 again: the sum did not grow, so the flag is set, yet
        // the result is still stored.
        const TAccum sum = m_sum + value;
        // A sum that did not move in the value's direction lost the value:
        // precision of a double, or an infinite sum.
        if ((value > 0 && !(sum > m_sum)) || (value < 0 && !(sum < m_sum)))
        {
            m_overflow = true;
        }
        m_sum = sum;
    }

    template<class TElement, class TAccum, class TCounter>
    void StatisticElement<TElement, TAccum, TCounter>::Add(const TElement& value)
    {
        // The first value must seed both extremes; otherwise a first value of 5 would leave the
        // initial 0 as the minimum.
        if (Empty())
        {
            Reset();
            m_min = value;
            m_max = value;
            m_count = 1;
        }
        else if (++m_count == 0)
        {
            // The count wrapped: start the accumulation again from here.
            m_count = 1;
            // Sum and count restart together so that the average stays consistent; the extremes
            // still cover the values from before the wrap.
            m_sum = 0;
            m_overflow = true;
        }

        AddToSum(TAccum(value));
        UpdateMinMax(value, value);
        m_last = value;
    }

    template<class TElement, class TAccum, class TCounter>
    void StatisticElement<TElement, TAccum, TCounter>::Add(const StatisticElement& other)
    {
        // Must come first: the extremes of an empty element are meaningless and would spoil the
        // merge.
        if (other.Empty()) return;

        if (Empty())
        {
            *this = other;
            return;
        }

        // Read everything of other first: it may be this element.
        const TElement otherMin = other.m_min;
        const TElement otherMax = other.m_max;
        const TElement otherLast = other.m_last;
        const TAccum otherSum = other.m_sum;
        const TCounter otherCount = other.m_count;
        const bool otherOverflow = other.m_overflow;

        UpdateMinMax(otherMin, otherMax);
        AddToSum(otherSum);

        // An unsigned sum that wrapped is smaller than either operand: with 32 bits, 4000000000 +
        // 500000000 gives 205032704. The cast keeps this true for counter types narrower than int.
        const TCounter count = TCounter(m_count + otherCount);
        if (count < m_count)
        {
            *this = other;
            // Set after the assignment, which copies other's flag along with its prefix and
            // suffix.
            m_overflow = true;
            return;
        }

        m_count = count;
        // Keeps a flag that AddToSum may have raised just above.
        m_overflow = m_overflow || otherOverflow;
        // The merged element counts as the later one, so its last value wins.
        m_last = otherLast;
    }

    template<class TElement, class TAccum, class TCounter>
    void StatisticElement<TElement, TAccum, TCounter>::AssertNotEmpty() const
    {
        ESS_ASSERT(!Empty());
    }

    template<class TElement, class TAccum, class TCounter>
    TElement StatisticElement<TElement, TAccum, TCounter>::Average() const
    {
        AssertNotEmpty();
        // Integers 3 and 4 give 7 / 2 = 3; a sum of -7 gives -3.
        return TElement(m_sum / TAccum(m_count));
    }

    template<class TElement, class TAccum, class TCounter>
    const TElement& StatisticElement<TElement, TAccum, TCounter>::Max() const
    {
        AssertNotEmpty();
        return m_max;
    }

    template<class TElement, class TAccum, class TCounter>
    const TElement& StatisticElement<TElement, TAccum, TCounter>::Min() const
    {
        AssertNotEmpty();
        return m_min;
    }

    template<class TElement, class TAccum, class TCounter>
    const TElement& StatisticElement<TElement, TAccum, TCounter>::Last() const
    {
        AssertNotEmpty();
        return m_last;
    }

    template<class TElement, class TAccum, class TCounter>
    TAccum StatisticElement<TElement, TAccum, TCounter>::Sum() const
    {
        AssertNotEmpty();
        return m_sum;
    }

    template<class TElement, class TAccum, class TCounter>
    void StatisticElement<TElement, TAccum, TCounter>::UpdateMinMax(const TElement& min, const TElement& max)
    {
        // The two bounds are tested independently: extremes 2 and 9 updated with (1, 5) become 1
        // and 9.
        if (max > m_max) m_max = max;
        if (min < m_min) m_min = min;
    }

    template<class TElement, class TAccum, class TCounter>
    void StatisticElement<TElement, TAccum, TCounter>::ToString(std::string& out, int flags) const
    {
        // After adding 4 and 6, flags 33 (PrintLast and PrintCount) give "last = 6 count = 2 "
        // between prefix and suffix.
        std::ostringstream ss;
        ss << m_prefix;
        if (Empty())
        {
            ss << "(empty)";
        }
        else
        {
            if (Mask(flags, PrintLast)) ss << "last = " << m_last << " ";
            // Printed in the accumulator's type, without Average's conversion to TElement.
            if (Mask(flags, PrintAverage)) ss << "avg = " << m_sum / TAccum(m_count) << " ";
            if (Mask(flags, PrintMin)) ss << "min = " << m_min << " ";
            if (Mask(flags, PrintMax)) ss << "max = " << m_max << " ";
            if (Mask(flags, PrintSum)) ss << "sum = " << m_sum << " ";
            if (Mask(flags, PrintCount)) ss << "count = " << m_count << " ";
            if (Mask(flags, PrintOverflow) && m_overflow) ss << "[!]";
        }
        ss << m_suffix;
        // Replaces whatever out held; nothing is appended.
        out = ss.str();
    }

    template<class TElement, class TAccum, class TCounter>
    std::string StatisticElement<TElement, TAccum, TCounter>::ToString(int flags) const
    {
        std::string out;
        ToString(out, flags);
        return out;
    }

    // Another type combination needs its own line here, or its users will not link.
    template class StatisticElement<int, long, unsigned int>;
    template class StatisticElement<double, double, unsigned int>;
}
