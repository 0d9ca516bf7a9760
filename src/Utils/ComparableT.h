#pragma once
// Three-way comparison as an int (negative, zero, positive) for values and
// containers, built on the less-than operator alone. Pure templates; any
// thread.

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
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
