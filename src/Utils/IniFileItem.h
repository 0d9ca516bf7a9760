#pragma once
// Utils::IniFileItem: one "name = value" item of an INI file, with the
// 0-based index of the line it came from. The section that holds it owns it.
// Names and values are narrow strings in the file's code page.
//
// Filled once when the file is read, then only read; one thread at a time.

#include "ESS/Exceptions.h"

#include <string>

namespace Utils
{
    class IniFileItem
    {
    public:
        // A value that does not convert to the type asked for.
        class ConvertException : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Splits a simplified line at its first "=": both sides cut of
        // blanks, one pair of enclosing quote characters removed from the
        // value. A line without "=" is a name with an empty value.
        IniFileItem(const std::string& line, int lineIndex, char quoteChar);

        // "0", "1" and, in any case, "false", "f", "true", "t". Any other
        // value sets *failed (when given) and gives false, or raises
        // ConvertException (when not).
        bool AsBool(bool* failed = nullptr) const;

        // Raises ConvertException for this item's value and the named type.
        [[noreturn]] void ThrowConvertException(const std::string& typeName) const;

        std::string m_name;
        std::string m_value;
        int m_line;
    };
}
