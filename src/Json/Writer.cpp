#include "Json/Writer.h"

#include <charconv>
#include <iterator>

namespace
{
    constexpr wchar_t c_hexDigits[] = L"0123456789ABCDEF";

    class Writer
    {
    public:
        Writer(unsigned options, std::wstring& out)
            : m_out(out),
              m_pretty((options & (Json::PrettyPrint | Json::SingleLineArrays)) != 0),
              m_singleLineArrays((options & Json::SingleLineArrays) != 0),
              m_raw((options & Json::RawText) != 0),
              m_escapeNonAscii((options & Json::EscapeNonAscii) != 0),
              m_precision((options & Json::Precision16) != 0 ? 16 : 17)
        {
        }

        void WriteValue(const Json::Value& value, int level)
        {
            switch (value.GetType())
            {
            case Json::Type::Null: m_out += L"null"; break;
            case Json::Type::Bool: m_out += value.GetBool() ? L"true" : L"false"; break;
            case Json::Type::Int: WriteNumber(value.GetInt()); break;
            case Json::Type::UInt: WriteNumber(value.GetUInt()); break;
            case Json::Type::Real: WriteReal(value.GetReal()); break;
            case Json::Type::String: WriteString(value.GetString()); break;
            case Json::Type::Array: WriteArray(value.GetArray(), level); break;
            case Json::Type::Object: WriteObject(value.GetObject(), level); break;
            }
        }

        void WriteObject(const Json::Object& object, int level)
        {
            m_out += L'{';
            NewLine();
            for (auto it = object.begin(); it != object.end(); ++it)
            {
                Indent(level + 1);
                WriteString(it->first);
                m_out += m_pretty ? L" : " : L":";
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
            if (m_singleLineArrays && !HoldsContainer(array))
            {
                m_out += L"[ ";
                for (auto it = array.begin(); it != array.end(); ++it)
                {
                    WriteValue(*it, level + 1);
                    m_out += std::next(it) != array.end() ? L", " : L" ";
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
            char buff[24];
            const std::to_chars_result r = std::to_chars(buff, buff + sizeof(buff), number);
            m_out.append(buff, r.ptr);
        }

        void WriteReal(double real)
        {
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

        bool NeedsEscape(std::uint32_t c) const
        {
            if (c >= 0x20 && c < 0x7F) return c == L'"' || c == L'\\';
            // Control characters are exactly U+0000 to U+001F and U+007F,
            // whatever the locale says: the text goes on the wire.
            if (c < 0x20 || c == 0x7F) return true;
            if (m_raw) return false;
            return (m_escapeNonAscii && c > 0x7F) || (c >= 0xD7FF && c <= 0xDFFF) || c > 0xFFFF;
        }

        void WriteString(const std::wstring& text)
        {
            m_out += L'"';
            const wchar_t* run = text.data();
            const wchar_t* const end = run + text.size();
            for (const wchar_t* p = run; p != end; ++p)
            {
                const auto c = static_cast<std::uint32_t>(*p);
                if (!NeedsEscape(c)) continue;
                m_out.append(run, p);
                run = p + 1;
                WriteEscaped(c);
            }
            m_out.append(run, end);
            m_out += L'"';
        }

        void WriteEscaped(std::uint32_t c)
        {
            if (const wchar_t e = ShortEscape(c); e != 0)
            {
                m_out += L'\\';
                m_out += e;
            }
            else if (m_raw)
            {
                m_out += static_cast<wchar_t>(c);
            }
            else if (c <= 0xFFFF)
            {
                WriteUnit(c);
            }
            else if (c <= 0x10FFFF)
            {
                const std::uint32_t v = c - 0x10000;
                WriteUnit(0xD800 + (v >> 10));
                WriteUnit(0xDC00 + (v & 0x3FF));
            }
            else if (m_escapeNonAscii)
            {
                // No character has this value, and it has no UTF-16 form:
                // it is written as the replacement character.
                WriteUnit(0xFFFD);
            }
            else
            {
                m_out += L'\xFFFD';
            }
        }

        void WriteUnit(std::uint32_t unit)
        {
            const wchar_t escape[] = {L'\\', L'u', c_hexDigits[(unit >> 12) & 0xF], c_hexDigits[(unit >> 8) & 0xF],
                                      c_hexDigits[(unit >> 4) & 0xF], c_hexDigits[unit & 0xF]};
            m_out.append(escape, std::size(escape));
        }

        std::wstring& m_out;
        const bool m_pretty;
        const bool m_singleLineArrays;
        const bool m_raw;
        const bool m_escapeNonAscii;
        const int m_precision;
    };
}

namespace Json
{
    void Write(const Value& value, unsigned options, std::wstring& out)
    {
        Writer(options, out).WriteValue(value, 0);
    }

    void Write(const Object& members, unsigned options, std::wstring& out)
    {
        Writer(options, out).WriteObject(members, 0);
    }

    std::wstring Write(const Value& value, unsigned options)
    {
        std::wstring out;
        Write(value, options, out);
        return out;
    }
}
