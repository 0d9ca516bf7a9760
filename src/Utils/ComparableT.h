#pragma once
// Comparisons of values:
//  - ComparableT<T>: the empty base of a value type T that has an integer
//    value (T::CastToInt(), as every smart enumeration has); it gives T
//    equality and ordering by that integer, so T can key an ordered map. A
//    plain value converting to T is compared as a temporary T;
//  - three-way comparison as an int (negative, zero, positive) for values
//    and containers, built on the less-than operator alone.
// Pure templates; any thread.

#include "ESS/ErrorsSubsystem.h"

#include <compare>

namespace Utils
{
    template<class T>
    class ComparableT
    {
    public:
        friend bool operator==(const T& a, const T& b) { return a.CastToInt() == b.CastToInt(); }
        friend std::strong_ordering operator<=>(const T& a, const T& b) { return a.CastToInt() <=> b.CastToInt(); }

    protected:
        ComparableT() = default;
        ComparableT(const ComparableT&) = default;
        ComparableT& operator=(const ComparableT&) = default;
        ~ComparableT() = default;
    };

    // 1 when b < a, -1 when a < b, otherwise 0.
    template<class T1, class T2>
    int CompareToIntWeak(const T1& a, const T2& b)
    {
        if (b < a) return 1;
        if (a < b) return -1;
        return 0;
    }

    template<class T>
    int CompareToInt(const T& a, const T& b)
    {
        return CompareToIntWeak<T, T>(a, b);
    }

    // The first non-zero compare() over the common prefix; with an equal
    // prefix the shorter container is the smaller.
    template<class C1, class C2, class F>
    int CompareContToInt(const C1& c1, const C2& c2, F compare)
    {
        auto i1 = c1.begin();
        auto i2 = c2.begin();
        const auto size1 = c1.size();
        const auto size2 = c2.size();
        const auto common = size1 < size2 ? size1 : size2;
        for (decltype(c1.size()) n = 0; n < common; ++n, ++i1, ++i2)
        {
            ESS_ASSERT(i1 != c1.end());
            ESS_ASSERT(i2 != c2.end());
            const int res = compare(*i1, *i2);
            if (res != 0) return res;
        }
        if (size1 < size2) return -1;
        if (size1 > size2) return 1;
        return 0;
    }
}
