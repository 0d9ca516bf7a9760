#pragma once
// Compile-time helpers that give the boost::function type matching a
// callable object's call operator (a lambda or a function object with one
// non-template operator()).

#include <boost/function.hpp>

#include <type_traits>

namespace Utils
{
    namespace details
    {
        template<class TMember>
        struct MemberCallSignature;
        template<class C, class R, class... A>
        struct MemberCallSignature<R (C::*)(A...) const>
        {
            using type = R(A...);
        };
        template<class C, class R, class... A>
        struct MemberCallSignature<R (C::*)(A...)>
        {
            using type = R(A...);
        };

        template<class T, class = void>
        struct HasCallOperator : std::false_type
        {
        };
        template<class T>
        struct HasCallOperator<T, std::void_t<decltype(&T::operator())>> : std::true_type
        {
        };

        // Requires HasCallOperator<T>.
        template<class T>
        using CallableFunction = boost::function<typename MemberCallSignature<decltype(&T::operator())>::type>;
    }
}
