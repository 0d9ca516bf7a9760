/*
 * Builds the text of parse errors and decides which names count as identifiers.
 * VerifyIdentificator joins the two: it asks IdentificatorOK and on a refusal raises through
 * ThrowParseError.
 */
#include "Utils/IniFileUtils.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/any.hpp>

namespace
{
    // Fixed ranges rather than the C library's tests, so the locale has no say and bytes outside
    // ASCII are refused.
    bool IsAsciiLetter(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }

    bool IsIniDigit(char c)
    {
        return c >= '0' && c <= '9';
    }
}

namespace Utils
{
    namespace IniFileUtils
    {
        void ThrowParseError(const std::string& message, int line, const std::string& data)
        {
            std::string text = message;
            // Lines count from 0, so 0 is a real line and a negative value means that none is
            // given.
            if (line >= 0)
            {
                text += " at " + std::to_string(line) + "; data: " + data;
            }
            ESS_THROW_PAYLOAD(IniFileParseError, ESS::ToWide(text), boost::any());
        }

        void VerifyIdentificator(const std::string& name, int line, const std::string& data)
        {
            if (!IdentificatorOK(name))
            {
                ThrowParseError("Bad identificator " + name, line, data);
            }
        }

        bool IdentificatorOK(const std::string& name)
        {
            if (name.empty())
            {
                return true;
            }
            // The first character is held to a stricter rule than the rest: "a-1 b" passes, "1a"
            // and "_a" do not.
            if (!IsAsciiLetter(name.front()))
            {
                return false;
            }
            for (const char c : name)
            {
                if (!IsAsciiLetter(c) && !IsIniDigit(c) && !CharIsSpecial(c) && c != ' ')
                {
                    return false;
                }
            }
            return true;
        }

        const std::string& ItemSep()
        {
            // Built on the first call and kept until the program ends, so the returned reference
            // stays valid.
            static const std::string sep("=");
            return sep;
        }

        bool CharIsSpecial(char c)
        {
            static const std::string special("_-");
            return special.find(c) != std::string::npos;
        }
    }
}
