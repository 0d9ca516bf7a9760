#pragma once
// AppUtils::AppCfgConv: the configuration text of a value and back, by value
// type. One set of rules serves the declared options and the members of the
// extension sections, so a value reads and prints alike wherever it lives:
//
//   type                  from text                         to text
//   bool                  the twelve Utils::BoolFromStr     "1" or "0"
//                         words
//   numbers, enumerations LexicalCast                       LexicalCast
//   std::string           unchanged                         "text" (nothing
//                                                           escaped)
//   std::wstring          each byte one character           each character's
//                         (0x80-0xFF give U+0080-U+00FF)    low byte, quoted
//   StringMap             Utils::ParseOptionsMapCont        "k = v; k2 = v2; "
//
// A text that does not convert raises BadLexicalCast (the map parser its own
// ESS::Exception); there is never a fallback. Stateless; any thread.

#include "Utils/LexicalCastV2.h"
#include "Utils/OptionsMap.h"
#include "Utils/WidenBytes.h"

#include <string>
#include <type_traits>

namespace AppUtils::AppCfgConv
{
    using StringMap = Utils::OptionsMap;

    std::string ToString(const std::string& value);
    std::string ToString(const std::wstring& value);
    std::string ToString(const StringMap& value);
    std::string ToString(bool value);

    template<class T>
        requires((std::is_arithmetic_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, bool>)
    std::string ToString(T value)
    {
        return LexicalCast<std::string>(value);
    }

    template<class T>
    T FromString(const std::string& text)
    {
        if constexpr (std::is_same_v<T, std::string>)
            return text;
        else if constexpr (std::is_same_v<T, std::wstring>)
            return Utils::WidenBytes(text);
        else if constexpr (std::is_same_v<T, StringMap>)
            return Utils::ParseOptionsMapCont<StringMap>(text);
        else
            return LexicalCast<T>(text);
    }
}
