#include "Json/Reader.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

namespace Json
{
    FixUtf16Hook g_fixUtf16Hook = nullptr;
}

namespace
{
    // Objects up to this size are checked for repeated names pairwise.
    constexpr std::size_t c_pairwiseDedupeMax = 16;

    bool IsDigit(wchar_t c)
    {
        return c >= L'0' && c <= L'9';
    }

    bool IsBlank(wchar_t c)
    {
        return c == L' ' || c == L'\n' || c == L'\r' || c == L'\t' || c == L'\v' || c == L'\f';
    }

    // A character that is no hexadecimal digit counts 0.
    unsigned HexValue(wchar_t c)
    {
        if (c >= L'0' && c <= L'9') return static_cast<unsigned>(c - L'0');
        if (c >= L'a' && c <= L'f') return static_cast<unsigned>(c - L'a' + 10);
        if (c >= L'A' && c <= L'F') return static_cast<unsigned>(c - L'A' + 10);
        return 0;
    }

    wchar_t HexChar(const wchar_t* digits, int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) value = value * 16 + HexValue(digits[i]);
        return static_cast<wchar_t>(value);
    }

    // The index of the first earlier member with the same name as member j
    // (among the `kept` that stay), or `kept` when there is none. For small
    // objects the pairwise search is the quickest.
    std::size_t FindEarlier(const Json::Object& object, std::size_t kept, std::size_t j)
    {
        for (std::size_t k = 0; k < kept; ++k)
        {
            if (object[k].first == object[j].first) return k;
        }
        return kept;
    }

    // For larger objects: for each member, the index of the first member with
    // its name. The members' indices are sorted by name, so the cost depends
    // on the count and the length of the names, never on which names the
    // text chose (a hash table with a fixed hash lets chosen names collide).
    std::vector<std::size_t> FirstOfEachName(const Json::Object& object)
    {
        std::vector<std::size_t> order(object.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&object](std::size_t a, std::size_t b) { return object[a].first < object[b].first; });
        std::vector<std::size_t> first(object.size());
        for (std::size_t i = 0; i < order.size(); ++i)
        {
            const bool repeated = i > 0 && object[order[i]].first == object[order[i - 1]].first;
            first[order[i]] = repeated ? first[order[i - 1]] : order[i];
        }
        return first;
    }

    // Of repeated names the last value stays, at the place of the first.
    void DropRepeatedNames(Json::Object& object)
    {
        const std::size_t n = object.size();
        if (n < 2) return;
        const bool sorted = n > c_pairwiseDedupeMax;
        const std::vector<std::size_t> first = sorted ? FirstOfEachName(object) : std::vector<std::size_t>();
        // Members move down to close the gaps; slot[i] is where the first
        // member of a name now stands.
        std::vector<std::size_t> slot(sorted ? n : 0);
        std::size_t out = 0;
        for (std::size_t j = 0; j < n; ++j)
        {
            const std::size_t found = sorted ? (first[j] == j ? out : slot[first[j]]) : FindEarlier(object, out, j);
            if (found != out)
            {
                object[found].second = std::move(object[j].second);
                continue;
            }
            if (sorted) slot[j] = out;
            if (out != j) object[out] = std::move(object[j]);
            ++out;
        }
        object.erase(object.begin() + static_cast<std::ptrdiff_t>(out), object.end());
    }

    class Parser
    {
    public:
        explicit Parser(const std::wstring& text)
            : m_text(text), m_begin(text.data()), m_p(m_begin), m_end(m_begin + text.size())
        {
        }

        Json::Value ParseValue(int depth)
        {
            SkipBlanks();
            if (m_p == m_end) Fail("value expected", m_p);
            switch (*m_p)
            {
            case L'{': return ParseObject(depth + 1);
            case L'[': return ParseArray(depth + 1);
            case L'"': return ParseString();
            case L't': return ParseLiteral(L"true", true);
            case L'f': return ParseLiteral(L"false", false);
            case L'n': return ParseLiteral(L"null", nullptr);
            default:
                if (*m_p == L'-' || IsDigit(*m_p)) return ParseNumber();
                Fail("value expected", m_p);
            }
        }

    private:
        [[noreturn]] void Fail(const char* reason, const wchar_t* at) const
        {
            const auto lines = std::count(m_begin, at, L'\n');
            const wchar_t* lineStart = at;
            while (lineStart != m_begin && lineStart[-1] != L'\n') --lineStart;
            throw Json::ParseError(at == m_end ? "unexpected end of text" : reason,
                                   static_cast<int>(lines) + 1, static_cast<int>(at - lineStart) + 1);
        }

        void SkipBlanks()
        {
            for (;;)
            {
                while (m_p != m_end && IsBlank(*m_p)) ++m_p;
                if (m_end - m_p < 2 || m_p[0] != L'/') return;
                if (m_p[1] == L'/')
                {
                    m_p = std::find(m_p + 2, m_end, L'\n');
                }
                else if (m_p[1] == L'*')
                {
                    const wchar_t close[] = {L'*', L'/'};
                    const wchar_t* end = std::search(m_p + 2, m_end, close, close + 2);
                    if (end == m_end) Fail("unterminated comment", m_p);
                    m_p = end + 2;
                }
                else
                {
                    return;
                }
            }
        }

        void Expect(wchar_t c, const char* reason)
        {
            SkipBlanks();
            if (m_p == m_end || *m_p != c) Fail(reason, m_p);
            ++m_p;
        }

        // After a member or an element: true at the separator, false at the
        // closing character (both consumed).
        bool NextOrClose(wchar_t close, const char* reason)
        {
            SkipBlanks();
            if (m_p != m_end && *m_p == L',')
            {
                ++m_p;
                return true;
            }
            if (m_p != m_end && *m_p == close)
            {
                ++m_p;
                return false;
            }
            Fail(reason, m_p);
        }

        // m_p is on the opening character; true when the container is empty
        // (and consumed).
        bool Open(int depth, wchar_t close)
        {
            if (depth > Json::c_maxDepth) Fail("nesting deeper than 512 levels", m_p);
            ++m_p;
            SkipBlanks();
            if (m_p == m_end || *m_p != close) return false;
            ++m_p;
            return true;
        }

        Json::Value ParseObject(int depth)
        {
            if (Open(depth, L'}')) return Json::Object();
            // Members collect on a stack shared by all levels and move into
            // an object of exactly their number at the end.
            const std::size_t base = m_members.size();
            do
            {
                SkipBlanks();
                if (m_p == m_end || *m_p != L'"') Fail("member name expected", m_p);
                std::wstring name = ParseString();
                Expect(L':', "':' expected");
                Json::Value value = ParseValue(depth);
                m_members.emplace_back(std::move(name), std::move(value));
            } while (NextOrClose(L'}', "',' or '}' expected"));
            Json::Object object(std::make_move_iterator(m_members.begin() + static_cast<std::ptrdiff_t>(base)),
                                std::make_move_iterator(m_members.end()));
            m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(base), m_members.end());
            DropRepeatedNames(object);
            return object;
        }

        Json::Value ParseArray(int depth)
        {
            if (Open(depth, L']')) return Json::Array();
            const std::size_t base = m_elements.size();
            do
            {
                m_elements.push_back(ParseValue(depth));
            } while (NextOrClose(L']', "',' or ']' expected"));
            Json::Array array(std::make_move_iterator(m_elements.begin() + static_cast<std::ptrdiff_t>(base)),
                              std::make_move_iterator(m_elements.end()));
            m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(base), m_elements.end());
            return array;
        }

        Json::Value ParseLiteral(const wchar_t* word, Json::Value value)
        {
            const std::wstring_view w(word);
            if (static_cast<std::size_t>(m_end - m_p) < w.size() || std::wstring_view(m_p, w.size()) != w)
            {
                Fail("value expected", m_p);
            }
            m_p += w.size();
            return value;
        }

        Json::Value ParseNumber()
        {
            const wchar_t* const start = m_p;
            const wchar_t* p = m_p;
            const bool negative = *p == L'-';
            if (negative) ++p;
            const wchar_t* const digits = p;
            if (p == m_end || !IsDigit(*p)) Fail("bad number", start);
            if (*p == L'0') ++p;
            else while (p != m_end && IsDigit(*p)) ++p;
            const wchar_t* const intEnd = p;
            if (p != m_end && *p == L'.')
            {
                ++p;
                if (p == m_end || !IsDigit(*p)) Fail("bad number", start);
                while (p != m_end && IsDigit(*p)) ++p;
            }
            if (p != m_end && (*p == L'e' || *p == L'E'))
            {
                ++p;
                if (p != m_end && (*p == L'+' || *p == L'-')) ++p;
                if (p == m_end || !IsDigit(*p)) Fail("bad number", start);
                while (p != m_end && IsDigit(*p)) ++p;
            }
            m_p = p;
            if (p == intEnd) return Integer(start, digits, negative);
            return Real(start, p);
        }

        Json::Value Integer(const wchar_t* start, const wchar_t* digits, bool negative) const
        {
            constexpr std::uint64_t maxU = std::numeric_limits<std::uint64_t>::max();
            std::uint64_t magnitude = 0;
            for (const wchar_t* d = digits; d != m_p; ++d)
            {
                const auto digit = static_cast<std::uint64_t>(*d - L'0');
                if (magnitude > (maxU - digit) / 10) Fail("number out of range", start);
                magnitude = magnitude * 10 + digit;
            }
            constexpr auto maxS = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (!negative) return magnitude <= maxS ? Json::Value(static_cast<std::int64_t>(magnitude)) : magnitude;
            if (magnitude > maxS + 1) Fail("number out of range", start);
            // Negating in unsigned arithmetic keeps INT64_MIN exact.
            return static_cast<std::int64_t>(0 - magnitude);
        }

        Json::Value Real(const wchar_t* start, const wchar_t* end) const
        {
            std::string narrow(start, end);    // digits, sign, point and exponent: ASCII only
            double value = 0;
            const std::from_chars_result r = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
            if (r.ec != std::errc()) Fail("number out of range", start);
            return value;
        }

        // m_p is on the opening quote.
        std::wstring ParseString()
        {
            const wchar_t* const open = m_p;
            const wchar_t* const text = m_p + 1;
            const wchar_t* p = text;
            while (p != m_end && *p != L'"' && *p != L'\\') ++p;
            if (p != m_end && *p == L'"')
            {
                m_p = p + 1;
                return std::wstring(text, p);
            }
            // The text's end is found first: the escape hook is given it.
            const wchar_t* close = p;
            while (close != m_end && *close != L'"')
            {
                if (*close == L'\\' && ++close == m_end) break;
                ++close;
            }
            if (close == m_end) Fail("unterminated string", open);
            std::wstring out;
            out.reserve(static_cast<std::size_t>(close - text));
            out.append(text, p);
            Unescape(out, p, close);
            m_p = close + 1;
            return out;
        }

        // p is on a backslash. A "\u" or "\x" escape takes its digits
        // whatever they are, so it may take a backslash that the search for
        // the closing quote had paired with the next character; a backslash
        // left as the last character then stays as it is.
        void Unescape(std::wstring& out, const wchar_t* p, const wchar_t* end) const
        {
            while (p != end)
            {
                const wchar_t* run = p;
                while (p != end && *p != L'\\') ++p;
                if (p != end && p + 1 == end) ++p;
                out.append(run, p);
                if (p == end) return;
                const wchar_t* it = p + 1;
                AppendEscapedChar(out, it, end);
                p = it + 1;
            }
        }

        // it is on the character after a backslash; on return it is on the
        // last character that the escape used.
        void AppendEscapedChar(std::wstring& out, const wchar_t*& it, const wchar_t* end) const
        {
            switch (*it)
            {
            case L'"': out += L'"'; break;
            case L'/': out += L'/'; break;
            case L'\\': out += L'\\'; break;
            case L'b': out += L'\b'; break;
            case L'f': out += L'\f'; break;
            case L'n': out += L'\n'; break;
            case L'r': out += L'\r'; break;
            case L't': out += L'\t'; break;
            case L'x':
                if (end - it >= 3)
                {
                    out += HexChar(it + 1, 2);
                    it += 2;
                }
                break;
            case L'u':
                if (Json::g_fixUtf16Hook != nullptr)
                {
                    const std::size_t n = Json::g_fixUtf16Hook(out, Iter(it - 1), Iter(end));
                    if (n != 0)
                    {
                        ESS_ASSERT(n >= 2 && n <= static_cast<std::size_t>(end - (it - 1)));
                        it += n - 2;
                        break;
                    }
                }
                if (end - it >= 5)
                {
                    out += HexChar(it + 1, 4);
                    it += 4;
                }
                break;
            default:
                break;     // an unknown escape vanishes
            }
        }

        std::wstring::const_iterator Iter(const wchar_t* p) const
        {
            return m_text.begin() + (p - m_begin);
        }

        const std::wstring& m_text;
        const wchar_t* const m_begin;
        const wchar_t* m_p;
        const wchar_t* const m_end;
        std::vector<Json::Member> m_members;
        std::vector<Json::Value> m_elements;
    };
}

namespace Json
{
    Value Read(const std::wstring& text)
    {
        return Parser(text).ParseValue(0);
    }
}
