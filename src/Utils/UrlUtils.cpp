/*
 * Codes and decodes URL text byte by byte, and cuts a URL into its parts. The encoders share one
 * loop and differ in the test that says which bytes stay as they are; the wide forms run the
 * narrow ones on UTF-8. The splitter works on a shrinking copy of the URL: each step finds a
 * separator, stores the part beside it and cuts that part off, so the order of the steps decides
 * which separators count. Query names and values are decoded after the split and kept in a map.
 */
#include "Utils/UrlUtils.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

#include <cstring>

namespace Utils
{
    namespace
    {
        const char c_reserved[] = "!#$&'()*+,/:;=?@[]";

        bool IsAsciiAlnum(unsigned char c)
        {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        }

        bool IsUnreserved(unsigned char c)
        {
            return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
        }

        bool IsReserved(unsigned char c)
        {
            // strchr also finds the closing zero of the list, so without the first test a zero
            // byte would count as reserved and stay uncoded.
            return c != 0 && std::strchr(c_reserved, c) != nullptr;
        }

        bool IsHexDigit(char c)
        {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        }

        // The value 0 to 15 of one hex digit in either case, so 'b' gives 11. UrlDecode tests with
        // IsHexDigit first, as any other character halts.
        int HexDigitWeight(char c)
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            ESS_HALT(L"Invalid char");
        }

        // The unsigned type keeps c >> 4 within 0 to 15, the range of the digit table; byte 0xE9
        // gives "%E9".
        void AppendPercentCode(std::string& out, unsigned char c)
        {
            static const char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }

        template<class TKeep>
        std::string PercentEncode(const std::string& text, TKeep keep)
        {
            std::string out;
            out.reserve(text.size() * 3);
            for (const char ch : text)
            {
                const auto c = static_cast<unsigned char>(ch);
                if (keep(c))
                {
                    out += ch;
                }
                else
                {
                    AppendPercentCode(out, c);
                }
            }
            return out;
        }

        // The narrow coding applied to the UTF-8 bytes of a wide text.
        template<class TNarrowFn>
        std::wstring ThroughUtf8(const std::wstring& text, TNarrowFn fn)
        {
            return Utf8ToWstring(fn(WstringToUtf8(text)));
        }

        template<class TString, class TEncode>
        TString EncodedParams(const std::map<TString, TString>& params, TEncode encode)
        {
            TString out;
            for (const auto& [key, value] : params)
            {
                // Each pair adds at least "=", so out is empty for the first pair alone. The map
                // {a: "1 2", b: ""} gives "?a=1%202&b=".
                out += out.empty() ? '?' : '&';
                out += encode(key);
                out += '=';
                out += encode(value);
            }
            return out;
        }

        // The scheme of url and the position of its ":" (npos when none).
        std::wstring UrlProtocol(const std::wstring& url, const std::wstring& defaultProtocol,
                                 std::size_t& colon)
        {
            colon = url.find(L':');
            return StringUpCase(colon == std::wstring::npos ? defaultProtocol : url.substr(0, colon));
        }
    }

    std::string EncodeURLParam(const std::string& text)
    {
        return PercentEncode(text, IsAsciiAlnum);
    }

    std::wstring EncodeURLParam(const std::wstring& text)
    {
        return ThroughUtf8(text, [](const std::string& s) { return EncodeURLParam(s); });
    }

    std::string UrlEncode(const std::string& text, bool encodeReserved)
    {
        // "%" is in neither set and is coded in both modes, so coding a text twice changes it
        // again: "a b", "a%20b", "a%2520b". With encodeReserved "a/b" becomes "a%2Fb", otherwise
        // it stays.
        return PercentEncode(text, [encodeReserved](unsigned char c)
                             { return IsUnreserved(c) || (!encodeReserved && IsReserved(c)); });
    }

    std::wstring UrlEncode(const std::wstring& text, bool encodeReserved)
    {
        return ThroughUtf8(text, [encodeReserved](const std::string& s) { return UrlEncode(s, encodeReserved); });
    }

    std::string UrlDecode(const std::string& text, bool plusAsBlank)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const char c = text[i];
            // Both digits must lie inside the text: "%41" passes with i + 2 = 2 below the size 3,
            // while a "%4" at the end is copied as it is.
            if (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]))
            {
                out += char(HexDigitWeight(text[i + 1]) * 16 + HexDigitWeight(text[i + 2]));
                // The loop adds the third step. Decoded bytes aren't looked at again, so "%2541"
                // gives "%41", and "%2B" gives a plus even with plusAsBlank.
                i += 2;
            }
            else if (c == '+' && plusAsBlank)
            {
                out += ' ';
            }
            else
            {
                out += c;
            }
        }
        return out;
    }

    std::wstring UrlDecode(const std::wstring& text, bool plusAsBlank)
    {
        return ThroughUtf8(text, [plusAsBlank](const std::string& s) { return UrlDecode(s, plusAsBlank); });
    }

    std::string MakeEncodedParams(const std::map<std::string, std::string>& params)
    {
        return EncodedParams(params, [](const std::string& s) { return EncodeURLParam(s); });
    }

    std::wstring MakeEncodedParams(const std::map<std::wstring, std::wstring>& params)
    {
        return EncodedParams(params, [](const std::wstring& s) { return EncodeURLParam(s); });
    }

    std::string MakeURL(const std::string& base, const std::map<std::string, std::string>& params)
    {
        return base + MakeEncodedParams(params);
    }

    std::wstring MakeURL(const std::wstring& base, const std::map<std::wstring, std::wstring>& params)
    {
        return base + MakeEncodedParams(params);
    }

    std::wstring GetUrlProtocol(const std::wstring& url, const std::wstring& defaultProtocol)
    {
        std::size_t colon = 0;
        return UrlProtocol(url, defaultProtocol, colon);
    }

    std::wstring CutUrlProtocol(std::wstring& url, const std::wstring& defaultProtocol)
    {
        std::size_t colon = 0;
        std::wstring protocol = UrlProtocol(url, defaultProtocol, colon);
        if (colon != std::wstring::npos)
        {
            url.erase(0, colon + 1);
            if (url.compare(0, 2, L"//") == 0)
            {
                url.erase(0, 2);
            }
        }
        return protocol;
    }

    bool UrlParts::ParseUrl(const std::string& url)
    {
        // Nothing of an earlier URL may survive, since parts absent from this one are not written
        // below.
        clear();
        std::string s = url;

        const std::size_t colon = s.find(':');
        if (colon != std::string::npos)
        {
            const bool dotBefore = s.find('.') < colon;
            const bool slashesAfter = s.compare(colon + 1, 2, "//") == 0;
            if (!dotBefore || slashesAfter)
            {
                m_protocol = s.substr(0, colon);
                s.erase(0, colon + 1);
                if (s.compare(0, 2, "//") == 0)
                {
                    s.erase(0, 2);
                }
            }
        }

        // The query goes first, so that the steps below can't take a "/", "@" or ":" inside it for
        // their own separator.
        const std::size_t question = s.find('?');
        if (question != std::string::npos)
        {
            ParseParams(s.substr(question + 1));
            s.erase(question);
        }

        const std::size_t slash = s.find('/');
        if (slash != std::string::npos)
        {
            m_path = s.substr(slash);
            s.erase(slash);
        }

        const std::size_t at = s.find('@');
        if (at != std::string::npos)
        {
            m_user = s.substr(0, at);
            s.erase(0, at + 1);
        }

        // The user is gone by now, so a ":" in it isn't taken for the port's.
        const std::size_t portColon = s.rfind(':');
        if (portColon != std::string::npos)
        {
            m_port = s.substr(portColon + 1);
            s.erase(portColon);
        }

        m_host = s;
        return true;
    }

    bool UrlParts::ParseUrl(const std::wstring& url)
    {
        return ParseUrl(UnicodeToLocaleString(url));
    }

    bool UrlParts::ParseSipUrl(const std::string& url)
    {
        std::string address = url;
        const std::size_t open = url.find('<');
        if (open != std::string::npos)
        {
            const std::size_t close = url.find('>', open + 1);
            // Returns before ParseUrl clears anything, so the parts of an earlier URL stay in
            // place.
            if (close == std::string::npos) return false;
            address = url.substr(open + 1, close - open - 1);
        }

        const std::size_t semicolon = address.find(';');
        if (semicolon != std::string::npos)
        {
            address.erase(semicolon);
        }
        return ParseUrl(address);
    }

    // Splits before decoding, so that a coded "%26" or "%3D" stays part of its name or value. An
    // empty query or piece is stored as an empty value under the empty name. The map isn't cleared
    // here, so repeated calls add up.
    void UrlParts::ParseParams(const std::string& query)
    {
        std::size_t begin = 0;
        while (true)
        {
            const std::size_t end = std::min(query.find('&', begin), query.size());
            const std::string piece = query.substr(begin, end - begin);

            const std::size_t equals = piece.find('=');
            if (equals == std::string::npos || piece.find('=', equals + 1) == std::string::npos)
            {
                const std::string key = piece.substr(0, equals);
                const std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
                m_params[Utf8ToWstring(UrlDecode(key, true))] = Utf8ToWstring(UrlDecode(value, true));
            }

            if (end == query.size()) break;
            begin = end + 1;
        }
    }

    bool UrlParts::ParamExist(const std::wstring& name) const
    {
        return m_params.find(name) != m_params.end();
    }

    const std::wstring& UrlParts::GetParamThrow(const std::wstring& name) const
    {
        // The reference stays good until the entry is removed, for example by clear(), which
        // ParseUrl also calls.
        return m_params.at(name);
    }

    const std::wstring& UrlParts::operator[](const std::wstring& name) const
    {
        return m_params.at(name);
    }

    std::wstring UrlParts::GetParam(const std::wstring& name, const std::wstring& defaultValue) const
    {
        const auto i = m_params.find(name);
        return i == m_params.end() ? defaultValue : i->second;
    }

    void UrlParts::clear()
    {
        m_protocol.clear();
        m_user.clear();
        m_host.clear();
        m_port.clear();
        m_path.clear();
        m_params.clear();
    }
}
