#pragma once
// Utils::IniFileParseError and Utils::IniFileUtils: the syntax error of an
// INI file and the helpers shared by the file, its sections and its items:
// raising a parse error with its line and raw data, and the identifier rule
// that section names follow.
//
// Stateless; any thread.

#include "ESS/Exceptions.h"

#include <string>

namespace Utils
{
    // Any syntax or duplicate error of an INI file.
    class IniFileParseError : public ESS::Exception
    {
    public:
        using ESS::Exception::Exception;
    };

    namespace IniFileUtils
    {
        // Raises IniFileParseError. With a line of 0 or more the text is
        // "<message> at <line>; data: <data>", otherwise the message alone.
        [[noreturn]] void ThrowParseError(const std::string& message, int line, const std::string& data);

        // Raises the parse error "Bad identificator <name>" (with the given
        // line and data) when the name breaks the identifier rule.
        void VerifyIdentificator(const std::string& name, int line, const std::string& data);

        // The identifier rule: empty, or an ASCII letter followed by ASCII
        // letters, decimal digits, "_", "-" and spaces.
        bool IdentificatorOK(const std::string& name);

        // The separator between an item's name and its value: "=".
        const std::string& ItemSep();

        // True for the characters besides letters and digits that an
        // identifier may continue with ("_" and "-").
        bool CharIsSpecial(char c);
    }
}
