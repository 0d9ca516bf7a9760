#pragma once
// The twelve words that read as a boolean: "0", "F", "FALSE", "f", "false",
// "False" and "1", "T", "TRUE", "t", "true", "True", compared whole and
// case-sensitively. Anything else (blanks around a word included) gives an
// empty optional. Stateless; any thread.

#include <boost/optional.hpp>

#include <string>

namespace Utils
{
    boost::optional<bool> BoolFromStr(const std::string& text);
    boost::optional<bool> BoolFromStr(const std::wstring& text);
}
