#pragma once
// LexicalCast: the one typed conversion between text and values.
//
//   int port = LexicalCast<int>(text);                     // throws BadLexicalCast
//   int port = LexicalCast<int>(text, boost::optional<int>(80));  // 80 on failure
//
// Back ends: bool from a narrow or wide string reads the twelve words of
// Utils::BoolFromStr; an enumeration described with BOOST_DESCRIBE_ENUM
// converts from its declared name (exact, case-sensitive) and to it (a value
// without a name gives an empty text); everything else is boost::lexical_cast
// (no blanks around numbers, "-1" wraps for unsigned targets, a double is
// written with 17 significant digits).
//
// Every failure is raised as BadLexicalCast through the exception hooks (so
// it is logged with its stack trace) with the message
// "Can't cast '<source type>' -> '<target type>', value '<value>': <reason>",
// the type names being the raw typeid names. A default only lets the caller
// go on; the failure is still reported. Stateless; any thread.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/BoolFromStr.h"
#include "Utils/LexicalCast.h"

#include <boost/any.hpp>
#include <boost/describe/enum_to_string.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace LexCastDetails
{
    template<class T>
    inline constexpr bool IsString = std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>;

    // Whole-text comparison of a narrow or wide text with an ASCII name.
    template<class TStr>
    bool EqualsName(const TStr& text, const char* name)
    {
        using Ch = typename TStr::value_type;
        return std::equal(text.begin(), text.end(), name, name + std::strlen(name),
                          [](Ch a, char b) { return a == Ch(b); });
    }
}

template<class TDst, class TSrc>
TDst LexCastHelpers::BoostCast::Cast(const TSrc& src)
{
    return boost::lexical_cast<TDst>(src);
}

template<class TEnum, class TStr>
TEnum LexCastHelpers::StrToEnum(const TStr& text)
{
    boost::optional<TEnum> res;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<TEnum>>([&](auto d)
    {
        if (!res && LexCastDetails::EqualsName(text, d.name)) res = d.value;
    });
    if (res) return *res;

    ESS_THROW_PAYLOAD(BadLexicalCast, (Msg<TEnum, TStr>("bad string for enum", text)), boost::any());
}

template<class TDst, class TSrc>
std::wstring LexCastHelpers::Msg(const std::string& reason, const TSrc& src)
{
    std::wstring value;
    if constexpr (std::is_same_v<TSrc, std::string>)
        value = ToWStr(src);
    else
        value = ValToStr(src);
    return MakeMsg(reason, value, typeid(TSrc).name(), typeid(TDst).name());
}

template<class T>
std::wstring LexCastHelpers::ValToStr(const T& value)
{
    std::wostringstream stream;
    stream << value;
    return stream.str();
}

// Converts src, raising every failure as BadLexicalCast.
template<class TDst, class TSrc>
TDst LexicalCastImpl(const TSrc& src)
{
    using LexCastDetails::IsString;

    if constexpr (std::is_enum_v<TSrc> && IsString<TDst>)
    {
        // Never fails: a value without a name gives an empty text.
        const std::string name = boost::describe::enum_to_string(src, "");
        if constexpr (std::is_same_v<TDst, std::string>)
            return name;
        else
            return LexCastHelpers::ToWStr(name);
    }
    else
    {
        try
        {
            if constexpr (std::is_same_v<TDst, bool>)
            {
                static_assert(IsString<TSrc>, "bool is read only from std::string or std::wstring");
                const boost::optional<bool> res = Utils::BoolFromStr(src);
                if (!res) throw boost::bad_lexical_cast();
                return *res;
            }
            else if constexpr (std::is_enum_v<TDst> && IsString<TSrc>)
            {
                return LexCastHelpers::StrToEnum<TDst>(src);
            }
            else
            {
                return LexCastHelpers::BoostCast::Cast<TDst>(src);
            }
        }
        catch (const boost::bad_lexical_cast& e)
        {
            ESS_THROW_PAYLOAD(BadLexicalCast, (LexCastHelpers::Msg<TDst, TSrc>(e.what(), src)), boost::any());
        }
    }
}

// Converts src; on failure returns the default's value when it is set, else
// passes the BadLexicalCast on (it was reported to the hooks once, when raised).
template<class TDst, class TSrc>
TDst LexicalCast(const TSrc& src, const boost::optional<TDst>& defaultValue = boost::optional<TDst>())
{
    try
    {
        return LexicalCastImpl<TDst>(src);
    }
    catch (const BadLexicalCast&)
    {
        if (defaultValue) return *defaultValue;
        throw;
    }
}
