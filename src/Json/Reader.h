#pragma once
// The reader of the system's JSON layer: wide JSON text into a Json::Value.
//
// Grammar: RFC 8259 values, with these differences that the system's peers
// rely on:
//  - whitespace and comments ("//" to the end of the line, "/*" to "*/") may
//    stand between any two tokens;
//  - reading stops after the first complete value; what follows is ignored;
//  - raw control characters are accepted inside strings;
//  - escapes inside strings are decoded leniently (see the .cpp): "\xHH"
//    gives one character, an unknown escape letter vanishes with its
//    backslash, a short "\u" or "\x" escape gives nothing, a character that
//    is no hexadecimal digit counts 0;
//  - every "\u" escape is first offered to g_fixUtf16Hook.
// A number without fraction or exponent is a signed 64-bit integer, or an
// unsigned one when it is too large for that; an integer beyond the unsigned
// range, or a real beyond double's range, is an error. Members of an object
// keep the order of the text; of a name given more than once, the last value
// wins (at the place of the first).
//
// Containers nested deeper than c_maxDepth levels are refused, so that text
// from outside cannot exhaust the stack. Stateless apart from the hook; any
// thread.

#include "Json/Value.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace Json
{
    constexpr int c_maxDepth = 512;

    // Offered every "\u" escape: first is on the backslash, last is the end of
    // the string's text (before its closing quote). Returns the number of
    // characters it consumed from first (at least 2) after appending their
    // text to out, or 0 to leave the escape to the reader's own rule.
    using FixUtf16Hook = std::size_t (*)(std::wstring& out, std::wstring::const_iterator first,
                                         std::wstring::const_iterator last);

    // The process-wide hook; null until the application's start-up installs
    // it. Written once before the system's threads run, only read afterwards.
    extern FixUtf16Hook g_fixUtf16Hook;

    class ParseError : public std::runtime_error
    {
    public:
        // line and column count from 1, in wide characters; a line ends at a
        // line feed.
        ParseError(const std::string& reason, int line, int column)
            : std::runtime_error(reason), m_line(line), m_column(column)
        {
        }

        int Line() const { return m_line; }
        int Column() const { return m_column; }

    private:
        int m_line;
        int m_column;
    };

    // The first complete value of text; throws ParseError.
    Value Read(const std::wstring& text);
}
