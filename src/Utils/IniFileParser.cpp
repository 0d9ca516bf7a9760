/*
 * Works through the lines in order: SimplifyLine cuts the comments, DoSplit breaks what is left
 * into items, and Unquote checks and strips their quotes when the settings ask for it. The depth
 * of open block comments is the one state passed from line to line, so lines must go through in
 * source order. The first failure drops the results gathered so far and returns a message instead.
 * UnitTest runs the same path over a small document.
 */
#include "Utils/IniFileParser.h"

#include "Utils/ComparableT.h"
#include "Utils/StringUtils.h"

#include <fmt/xchar.h>

namespace Utils
{
    template<>
    int CompareToInt<IniFileParser::Line>(const IniFileParser::Line& a, const IniFileParser::Line& b)
    {
        const int res = CompareToIntWeak(a.lineNumber, b.lineNumber);
        if (res != 0) return res;
        return CompareContToInt(a.items, b.items, CompareToInt<std::wstring>);
    }

    namespace
    {
        typedef IniFileParser Parser;

        // Compares the position of the next match from pos with pos itself. An empty marker
        // matches at each position, so a Config needs its markers set: an empty lineComment would
        // end a line at the first place outside quotes.
        bool OccursAt(const std::wstring& text, const std::wstring& marker, std::size_t pos)
        {
            return text.find(marker, pos) == pos;
        }

        // One line without its comments, trimmed. openComments carries the
        // depth of block comments from line to line.
        ResultT<std::wstring, std::wstring> SimplifyLine(const std::wstring& line, const Parser::Config& config,
                                                         int& openComments)
        {
            // The blank appended lets an end marker that closes the line be
            // seen: an end marker is looked for just behind the position.
            const std::wstring text = TrimBlanks(line) + L' ';
            std::wstring out;
            int quotes = 0;
            for (std::size_t i = 0; i < text.size(); ++i)
            {
                if (text[i] == config.quote) ++quotes;

                // After an odd number of quotes no marker is looked for. Quotes are counted within
                // block comments too, so a single quote there hides a later end marker on the same
                // line. The count starts afresh with each line.
                if (quotes % 2 == 0)
                {
                    if (OccursAt(text, config.blockBegin, i)) ++openComments;

                    const std::size_t endSize = config.blockEnd.size();
                    if (i >= endSize && OccursAt(text, config.blockEnd, i - endSize))
                    {
                        if (openComments < 1)
                        {
                            return ResultT<std::wstring, std::wstring>(L"Can't close global comment", ESS_HERE,
                                                                       std::wstring());
                        }
                        --openComments;
                    }

                    // Tested with a block comment open too: an end marker behind a line comment on
                    // the same line is not seen, and the depth carries on to the next line.
                    if (OccursAt(text, config.lineComment, i)) break;
                }

                if (openComments < 1) out += text[i];
            }
            return TrimBlanks(out);
        }

        // Pieces of text between separators outside double quotes; empty
        // pieces are skipped, quotes stay in the pieces.
        std::vector<std::wstring> DoSplit(const std::wstring& text, wchar_t separator)
        {
            std::vector<std::wstring> pieces;
            std::wstring piece;
            bool inQuote = false;
            for (const wchar_t c : text)
            {
                // Grouping goes by the double quote, whatever Config::quote holds. A quote left
                // open takes the rest of the text into one piece, blanks included.
                if (c == L'"') inQuote = !inQuote;
                if (c == separator && !inQuote)
                {
                    if (!piece.empty()) pieces.push_back(piece);
                    piece.clear();
                }
                else
                {
                    piece += c;
                }
            }
            if (!piece.empty()) pieces.push_back(piece);
            return pieces;
        }

        std::wstring LineText(std::size_t n, const std::wstring& line)
        {
            return fmt::format(L"line {0} '{1}'", n, line);
        }

        // Strips the quotes of a quoted item; false for a quote that is not
        // one item's first and last character.
        bool Unquote(std::wstring& s, wchar_t quote)
        {
            // DoSplit gives no empty pieces, so front() and back() are valid here.
            ESS_ASSERT(!s.empty());
            if (s.front() == quote)
            {
                // A lone quote is both first and last character, so the size test must refuse it.
                if (s.size() == 1 || s.back() != quote) return false;
                s = s.substr(1, s.size() - 2);
                return true;
            }
            return s.find(quote) == std::wstring::npos;
        }

// A failed check of the self-test, reported with the check's text.
#define TUT_CHECK(ok, text) ((ok) ? (void)0 : (void)ESS_THROW(ESS::TutException, (text)))

        void TestSplit()
        {
            const struct { std::wstring text; std::vector<std::wstring> items; } cases[] = {
                {L"  1   2  ", {L"1", L"2"}},
                {L"1 22 333", {L"1", L"22", L"333"}},
                {L"   ", {}},
                {L"", {}},
                {L"1 22 ", {L"1", L"22"}},
                {L"\"1 22\"  3 \"4 ", {L"\"1 22\"", L"3", L"\"4 "}},
            };
            for (const auto& c : cases)
            {
                const std::vector<std::wstring> res = DoSplit(c.text, L' ');
                const std::vector<std::wstring>& refRes = c.items;
                TUT_CHECK(CompareContToInt(res, refRes, CompareToInt<std::wstring>) == 0,
                          L"CompareContToInt(res, refRes) == 0");
            }
        }
    }

    IniFileParser::Res IniFileParser::Parse(const Config& config, const std::vector<std::wstring>& lines)
    {
        std::vector<Line> result;
        int openComments = 0;
        for (std::size_t n = 0; n < lines.size(); ++n)
        {
            const auto simple = SimplifyLine(lines[n], config, openComments);
            if (!simple)
            {
                return Res(fmt::format(L"Cut comment error '{0}' for {1}", simple.Err(), LineText(n, lines[n])),
                           ESS_HERE, std::wstring());
            }
            // Dropped lines still count in n, so lineNumber can have gaps: the document in
            // UnitTest yields 1, 3, 4 and 7.
            if (simple.Val().empty()) continue;

            Line line;
            line.lineNumber = n;
            line.items = DoSplit(simple.Val(), L' ');
            if (config.unquote)
            {
                for (std::wstring& item : line.items)
                {
                    if (!Unquote(item, config.quote))
                    {
                        return Res(fmt::format(L"Unquote error for {0}", LineText(n, lines[n])), ESS_HERE,
                                   std::wstring());
                    }
                }
            }
            result.push_back(std::move(line));
        }
        return result;
    }

    void IniFileParser::UnitTest()
    {
        TestSplit();

        Config config;
        config.lineComment = L"//";
        config.blockBegin = L"/*";
        config.blockEnd = L"*/";
        config.quote = L'"';
        config.unquote = true;

        // In order: an end marker with no comment open, two items that open a quote without
        // closing it, and a quote inside an item.
        const std::wstring badLines[] = {
            L"*/",
            L"15 \" 17",
            L"15 \"16 17",
            L"15 16\" 17",
        };
        for (const std::wstring& bad : badLines)
        {
            const Res res = Parse(config, {bad});
            TUT_CHECK(!res, L"!res");
        }

        const std::vector<std::wstring> document = {
            L"// header ",
            L"a = b",
            L"",
            L"c 15 \"in // comment \"  63 // comment ",
            L"d     100 \" inside /*\" start /* boom ",
            L"booroom\"  // commented ",
            L"doom*/  ",
            L"zoo-o-o-m \"\" a \"0\"  ",
        };
        const std::vector<Line> refRes = {
            {1, {L"a", L"=", L"b"}},
            {3, {L"c", L"15", L"in // comment ", L"63"}},
            {4, {L"d", L"100", L" inside /*", L"start"}},
            {7, {L"zoo-o-o-m", L"", L"a", L"0"}},
        };
        const Res res = Parse(config, document);
        TUT_CHECK(res, L"res");
        TUT_CHECK(CompareContToInt(*res, refRes, CompareToInt<Line>) == 0, L"CompareContToInt(*res, refRes) == 0");
    }
}
