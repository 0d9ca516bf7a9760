#pragma once
// Utils::IniFileParser: turns lines of configuration text into lists of
// items. It removes line comments and block comments (which may span lines
// and nest), drops lines left empty, splits the rest at blanks keeping quoted
// runs together, and optionally strips the quotes of quoted items. The first
// malformed line makes the whole call fail, with its text in the result.
//
// Static members only: no state between calls; any thread.

#include "Utils/ComparableT.h"
#include "Utils/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Utils
{
    class IniFileParser
    {
    public:
        struct Config
        {
            std::wstring lineComment;   // ends a line's content, e.g. "//"
            std::wstring blockBegin;    // e.g. "/*"
            std::wstring blockEnd;      // e.g. "*/"
            wchar_t quote = L'"';       // for comment detection and unquoting
            bool unquote = false;       // check items and strip their quotes
        };

        struct Line
        {
            std::uint64_t lineNumber = 0;   // index of the source line, from 0
            std::vector<std::wstring> items;
        };

        typedef ResultT<std::vector<Line>, std::wstring> Res;

        // The lines that hold items, in order. Failures, with "line N 'text'":
        //  - "Cut comment error 'Can't close global comment' for line ..." for
        //    a block-comment end outside any comment;
        //  - "Unquote error for line ..." (with unquote) for an item that opens
        //    a quote without closing it, or holds one inside.
        // A block comment still open after the last line is not an error.
        static Res Parse(const Config& config, const std::vector<std::wstring>& lines);

        // The built-in self-test; ESS::TutException at the first failed check.
        static void UnitTest();
    };

    // Line number first, then the items in order.
    template<>
    int CompareToInt<IniFileParser::Line>(const IniFileParser::Line& a, const IniFileParser::Line& b);
}
