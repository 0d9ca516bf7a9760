/*
 * Turns a Json::Value tree, or a bare object, into wide JSON text appended to the caller's string.
 * Write first walks the tree with SizeHint to reserve room, then a Writer walks it again:
 * WriteValue picks a method by type, and the container methods call back into it one level deeper.
 * In strings, CopyPlain moves runs that need no escape and Put writes most characters that stop
 * it. IsPlain, the vector loop and EscapedSize must agree on what may be copied unchanged.
 */
#include "Json/Writer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
    using namespace std::string_view_literals;

    constexpr wchar_t c_hexDigits[] = L"0123456789ABCDEF";

    // Writes one value into out in the layout of the option bits; lives for
    // one call of Json::Write.
    class Writer
    {
    public:
        // SingleLineArrays switches on the pretty layout too, and RawText wins over
        // EscapeNonAscii. With neither of the last two, the limit 0xD7FF is where EscapedSize
        // starts its six-character range; characters from there on go through Put, even those that
        // end up as themselves, such as U+E000.
        Writer(unsigned options, std::wstring& out)
            : m_out(out),
              m_pretty((options & (Json::PrettyPrint | Json::SingleLineArrays)) != 0),
              m_singleLineArrays((options & Json::SingleLineArrays) != 0),
              m_raw((options & Json::RawText) != 0),
              m_escapeNonAscii((options & Json::EscapeNonAscii) != 0),
              m_precision((options & Json::Precision16) != 0 ? 16 : 17),
              m_plainLimit(m_raw ? UINT32_MAX : (m_escapeNonAscii ? 0x80 : 0xD7FF))
        {
        }

        void WriteValue(const Json::Value& value, int level)
        {
            switch (value.GetType())
            {
            case Json::Type::Null: m_out += L"null"sv; break;
            case Json::Type::Bool: m_out += value.GetBool() ? L"true"sv : L"false"sv; break;
            case Json::Type::Int: WriteNumber(value.GetInt()); break;
            case Json::Type::UInt: WriteNumber(value.GetUInt()); break;
            case Json::Type::Real: WriteReal(value.GetReal()); break;
            case Json::Type::String: WriteString(value.GetString()); break;
            case Json::Type::Array: WriteArray(value.GetArray(), level); break;
            case Json::Type::Object: WriteObject(value.GetObject(), level); break;
            }
        }

        // The caller has already placed the current line, so the opening brace needs no indent. In
        // the pretty layout an empty object still gets its line feed and takes two lines; in the
        // compact one it is {}.
        void WriteObject(const Json::Object& object, int level)
        {
            m_out += L'{';
            NewLine();
            for (auto it = object.begin(); it != object.end(); ++it)
            {
                Indent(level + 1);
                WriteString(it->first);
                m_out += m_pretty ? L" : "sv : L":"sv;
                WriteValue(it->second, level + 1);
                if (std::next(it) != object.end()) m_out += L',';
                NewLine();
            }
            Indent(level);
            m_out += L'}';
        }

    private:
        void WriteArray(const Json::Array& array, int level)
        {
            // An empty array holds no container, so it takes this branch and comes out as "[ ]".
            // For 1 and 2 the pieces are "[ ", "1", ", ", "2", " " and "]".
            if (m_singleLineArrays && !HoldsContainer(array))
            {
                m_out += L"[ "sv;
                for (auto it = array.begin(); it != array.end(); ++it)
                {
                    WriteValue(*it, level + 1);
                    m_out += std::next(it) != array.end() ? L", "sv : L" "sv;
                }
                m_out += L']';
                return;
            }
            m_out += L'[';
            NewLine();
            for (auto it = array.begin(); it != array.end(); ++it)
            {
                Indent(level + 1);
                WriteValue(*it, level + 1);
                if (std::next(it) != array.end()) m_out += L',';
                NewLine();
            }
            Indent(level);
            m_out += L']';
        }

        // Looks at direct elements and no deeper: in [[1, 2], [3]] the outer array is spread over
        // lines while both inner ones stay on one line.
        static bool HoldsContainer(const Json::Array& array)
        {
            for (const Json::Value& v : array)
            {
                if (v.Is(Json::Type::Array) || v.Is(Json::Type::Object)) return true;
            }
            return false;
        }

        void NewLine()
        {
            if (m_pretty) m_out += L'\n';
        }

        void Indent(int level)
        {
            if (m_pretty) m_out.append(static_cast<std::size_t>(level) * 4, L' ');
        }

        template<class T>
        void WriteNumber(T number)
        {
            // The longest 64-bit integer takes 20 characters. to_chars writes no terminator, so
            // r.ptr marks the end.
            char buff[24];
            const std::to_chars_result r = std::to_chars(buff, buff + sizeof(buff), number);
            m_out.append(buff, r.ptr);
        }

        void WriteReal(double real)
        {
            // At 17 digits the sign, digits, point and an exponent such as e+308 make 24
            // characters. Trailing zeros are dropped: 2.0 is written as 2, and 0.1 as
            // 0.10000000000000001 with 17 digits but 0.1 with 16.
            char buff[32];
            const std::to_chars_result r =
                std::to_chars(buff, buff + sizeof(buff), real, std::chars_format::general, m_precision);
            m_out.append(buff, r.ptr);
        }

        // The two-character escape of c, or 0 when it has none.
        static wchar_t ShortEscape(std::uint32_t c)
        {
            switch (c)
            {
            case L'"': return L'"';
            case L'\\': return L'\\';
            case L'\b': return L'b';
            case L'\f': return L'f';
            case L'\n': return L'n';
            case L'\r': return L'r';
            case L'\t': return L't';
            default: return 0;
            }
        }

        // A value that is no character is written as the replacement
        // character (it has no UTF-16 form).
        std::uint32_t Character(wchar_t ch) const
        {
            const auto c = static_cast<std::uint32_t>(ch);
            return c > 0x10FFFF && !m_raw ? 0xFFFD : c;
        }

        // The number of characters that c takes in the text. Control
        // characters are exactly U+0000 to U+001F and U+007F, whatever the
        // locale says: the text goes on the wire.
        std::size_t EscapedSize(std::uint32_t c) const
        {
            if (ShortEscape(c) != 0) return 2;
            if (m_raw) return 1;
            if (c < 0x20 || c == 0x7F) return 6;
            if (c < 0x80) return 1;
            if (c > 0xFFFF) return 12;
            return m_escapeNonAscii || (c >= 0xD7FF && c <= 0xDFFF) ? 6 : 1;
        }

        // A character written as itself by the fast path.
        bool IsPlain(wchar_t ch) const
        {
            // Must not hold for a character whose EscapedSize differs from 1. It may be stricter:
            // a character refused here can still be written as itself by Put.
            const auto c = static_cast<std::uint32_t>(ch);
            return c >= 0x20 && c < m_plainLimit && c != L'"' && c != L'\\' && c != 0x7F;
        }

        // Copies characters from p to out up to the first one that is not
        // plain (or end). Message texts run to many kilobytes, so four
        // characters are tested and stored at once; out must have room for
        // every character left.
        void CopyPlain(const wchar_t*& p, const wchar_t* end, wchar_t*& out) const
        {
#if defined(__SSE2__)
            // SSE2 compares signed lanes: flipping the top bit of both sides
            // makes the comparison an unsigned one.
            const __m128i topBit = _mm_set1_epi32(INT32_MIN);
            const __m128i space = _mm_set1_epi32(static_cast<int>(0x20u ^ 0x80000000u));
            const __m128i limit = _mm_set1_epi32(static_cast<int>(m_plainLimit ^ 0x80000000u));
            const __m128i quote = _mm_set1_epi32(L'"');
            const __m128i backslash = _mm_set1_epi32(L'\\');
            const __m128i del = _mm_set1_epi32(0x7F);
            while (end - p >= 4)
            {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i biased = _mm_xor_si128(c, topBit);
                const __m128i inRange = _mm_andnot_si128(_mm_cmplt_epi32(biased, space), _mm_cmplt_epi32(biased, limit));
                const __m128i special =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(c, quote), _mm_cmpeq_epi32(c, backslash)),
                                 _mm_cmpeq_epi32(c, del));
                const int plain = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(special, inRange)));
                // All four lanes are stored before the mask is looked at. Those from the first
                // special one on are covered by later writes or cut off at the end, because out
                // advances by the plain count alone.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c);
                if (plain != 0xF)
                {
                    // For the lanes a, b, quote, c the mask is binary 1011; the lowest set bit of
                    // its complement is bit 2, so two characters count as copied. As plain is not
                    // 0xF, the result is 0 to 3.
                    const int n = __builtin_ctz(static_cast<unsigned>(~plain));
                    p += n;
                    out += n;
                    return;
                }
                p += 4;
                out += 4;
            }
#endif
            while (p != end && IsPlain(*p)) *out++ = *p++;
        }

        // Written straight into the output, which always has room for every
        // character left as itself plus one escape.
        void WriteString(const std::wstring& text)
        {
            constexpr std::size_t c_maxEscape = 12;
            const wchar_t* p = text.data();
            const wchar_t* const end = p + text.size();
            // The extra 2 is for the quotes. text must not be the output itself, because p keeps
            // pointing into it while m_out is resized.
            m_out.resize(m_out.size() + text.size() + c_maxEscape + 2);
            wchar_t* out = m_out.data() + (m_out.size() - text.size() - c_maxEscape - 2);
            *out++ = L'"';
            for (;;)
            {
                CopyPlain(p, end, out);
                if (p == end) break;
                const auto left = static_cast<std::size_t>(end - p);
                // Room for one escape, the characters left and the closing quote. The first escape
                // fits without growing, but each two-character escape uses up one spare place: in
                // a"b"cdefgh the second quote finds 19 places free where 12 + 7 + 1 = 20 are
                // needed.
                if (static_cast<std::size_t>(m_out.data() + m_out.size() - out) < c_maxEscape + left + 1)
                {
                    const auto used = static_cast<std::size_t>(out - m_out.data());
                    // left / 2 keeps the next escapes from growing the output again: with 100
                    // characters left, it pays for 50 two-character escapes. The resize may move
                    // the buffer, so out is rebuilt from its offset.
                    m_out.resize(used + c_maxEscape + left + 1 + left / 2);
                    out = m_out.data() + used;
                }
                // Quotes and backslashes are most of what escaped JSON text
                // holds: they skip the general rules.
                if (*p == L'"' || *p == L'\\')
                {
                    out[0] = L'\\';
                    out[1] = *p++;
                    out += 2;
                    continue;
                }
                out = Put(out, Character(*p++));
            }
            *out++ = L'"';
            // Cuts off the unused room, so that the next append starts right after the closing
            // quote.
            m_out.resize(static_cast<std::size_t>(out - m_out.data()));
        }

        wchar_t* Put(wchar_t* p, std::uint32_t c) const
        {
            // The size selects the form. A new size in EscapedSize needs its own case here, or the
            // character would be written as a surrogate pair.
            switch (EscapedSize(c))
            {
            case 1:
                *p = static_cast<wchar_t>(c);
                return p + 1;
            case 2:
                p[0] = L'\\';
                p[1] = ShortEscape(c);
                return p + 2;
            case 6:
                return PutUnit(p, c);
            default:
            {
                // For U+1F600, v is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
                // 0x200, give DE00.
                const std::uint32_t v = c - 0x10000;
                return PutUnit(PutUnit(p, 0xD800 + (v >> 10)), 0xDC00 + (v & 0x3FF));
            }
            }
        }

        static wchar_t* PutUnit(wchar_t* p, std::uint32_t unit)
        {
            p[0] = L'\\';
            p[1] = L'u';
            p[2] = c_hexDigits[(unit >> 12) & 0xF];
            p[3] = c_hexDigits[(unit >> 8) & 0xF];
            p[4] = c_hexDigits[(unit >> 4) & 0xF];
            p[5] = c_hexDigits[unit & 0xF];
            return p + 6;
        }

        std::wstring& m_out;
        const bool m_pretty;
        const bool m_singleLineArrays;
        // m_raw and m_escapeNonAscii must stay declared ahead of m_plainLimit, whose initializer
        // reads them.
        const bool m_raw;
        const bool m_escapeNonAscii;
        const int m_precision;
        // Characters from here on may need an escape.
        const std::uint32_t m_plainLimit;
    };
}

namespace
{
    std::size_t SizeHint(const Json::Value& value);

    // About the size of the text (with room for some indentation), so that
    // the output grows once.
    std::size_t SizeHint(const Json::Object& members)
    {
        std::size_t size = 2;
        // The 12 covers the quotes around the name, separator, comma and line feed, with about
        // five blanks over for indentation. An object with id = 5 counts as 2 + 2 + 20 + 12 = 36.
        for (const Json::Member& m : members) size += m.first.size() + SizeHint(m.second) + 12;
        return size;
    }

    std::size_t SizeHint(const Json::Value& value)
    {
        switch (value.GetType())
        {
        // Escapes are not counted; many of them make the output grow later, with the same text as
        // result.
        case Json::Type::String: return value.GetString().size() + 2;
        case Json::Type::Object: return SizeHint(value.GetObject());
        case Json::Type::Array:
        {
            std::size_t size = 2;
            for (const Json::Value& v : value.GetArray()) size += SizeHint(v) + 8;
            return size;
        }
        default: return 20;
        }
    }
}

namespace Json
{
    void Write(const Value& value, unsigned options, std::wstring& out)
    {
        // reserve takes a total, so the text already in out is counted in.
        out.reserve(out.size() + SizeHint(value));
        Writer(options, out).WriteValue(value, 0);
    }

    void Write(const Object& members, unsigned options, std::wstring& out)
    {
        out.reserve(out.size() + SizeHint(members));
        Writer(options, out).WriteObject(members, 0);
    }

    std::wstring Write(const Value& value, unsigned options)
    {
        std::wstring out;
        Write(value, options, out);
        return out;
    }
}
