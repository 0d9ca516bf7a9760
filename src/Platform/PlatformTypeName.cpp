/*
 * Translates between encoded type names and readable ones. FormatTypeidName looks for a name with
 * a fixed readable form, strips the pointer and nesting marks, then reads length-prefixed
 * components and joins them with "::". MakeEnumTypeid builds the encoded form from a scope and a
 * name, so its "N1A2Bc2StE" reads back as "A::Bc::St".
 */
#include "Platform/PlatformTypeName.h"

#include "Utils/IntToString.h"
#include "Utils/ManagedList.h"
#include "Utils/StringUtilsTempl.h"

#include <cctype>
#include <limits>
#include <string_view>

namespace
{
    // std::string as libc++ and as libstdc++ (new ABI) name it.
    constexpr std::string_view c_stringNameLibCxx = "NSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEEE";
    constexpr std::string_view c_stringNameLibStdCxx = "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";

    // The readable form of the few names that have one of their own, or null.
    const char* KnownName(std::string_view s)
    {
        if (s == "i") return "int";
        if (s == "b") return "bool";
        if (s == c_stringNameLibCxx || s == c_stringNameLibStdCxx) return "std::string";
        return nullptr;
    }

    // Reads the run of decimal digits at the start of s and removes it. The
    // value saturates instead of overflowing: a length beyond the rest of the
    // text only means "the rest".
    std::size_t TakeLength(std::string_view& s, std::size_t& digits)
    {
        constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
        std::size_t value = 0;
        digits = 0;
        // The cast matters: isdigit is undefined for a negative char other than EOF, which a byte
        // above 127 can be.
        while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits])))
        {
            const std::size_t digit = std::size_t(s[digits] - '0');
            // The test divides instead of multiplying, so it cannot overflow itself. Once value is
            // max it holds for every further digit, and the value stays there.
            value = (value > (max - digit) / 10) ? max : value * 10 + digit;
            ++digits;
        }
        s.remove_prefix(digits);
        return value;
    }
}

namespace Platform
{
    std::string FormatTypeidName(const char* name)
    {
        std::string_view s = name ? name : "";
        // Tested before anything is stripped: both std::string names begin with N and end with E,
        // and would no longer match without them.
        if (const char* known = KnownName(s))
        {
            return known;
        }

        bool pointer = false;
        // "PN8Platform6ThreadE" loses P, then N and E; the loop reads "8Platform6Thread" as
        // "Platform::Thread", and the star is added at the end.
        if (!s.empty() && s.front() == 'P')
        {
            s.remove_prefix(1);
            pointer = true;
        }
        if (s.size() >= 2 && s.front() == 'N' && s.back() == 'E')
        {
            s.remove_prefix(1);
            s.remove_suffix(1);
        }

        std::string result;
        // Ends for any input, because a pass that continues has consumed at least one digit and
        // one character.
        for (;;)
        {
            std::size_t digits = 0;
            const std::size_t length = TakeLength(s, digits);
            std::string_view component;
            if (digits > 0)
            {
                component = s.substr(0, length);
                // Removes the component's real size, not length: substr clamps a length beyond the
                // text, but remove_prefix must not exceed the view.
                s.remove_prefix(component.size());
            }

            if (component.empty())
            {
                // No digits, a zero length or no text left ends the parse. Components already read
                // are kept and the rest is dropped, so "N1A1BIiEE" gives "A::B"; with none read,
                // the remaining text is returned, so "d" stays "d".
                if (!result.empty())
                {
                    break;
                }
                const char* known = KnownName(s);
                return known ? std::string(known) : std::string(s);
            }

            if (!result.empty())
            {
                result += "::";
            }
            result += component;
        }

        if (pointer)
        {
            result += "*";
        }
        return result;
    }

    std::string MakeEnumTypeid(const std::string& scope, const std::string& name)
    {
        Utils::ManagedList<std::string> pieces(true, false);
        Utils::StringParser(scope, "::", pieces, true);

        std::string result = "N";
        const auto append = [&result](const std::string& piece)
        {
            // The length counts bytes, as TakeLength and substr do when they read the name back.
            result += Utils::IntToString(int(piece.size()), 1);
            result += piece;
        };
        for (std::size_t i = 0; i < pieces.Size(); ++i)
        {
            append(*pieces[i]);
        }
        append(name);
        result += "E";
        return result;
    }
}
