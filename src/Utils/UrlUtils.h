#pragma once
// Percent-coding of URL texts and a small URL splitter.
//
//  - EncodeURLParam: keeps ASCII letters and digits, percent-codes every
//    other byte ("%" and two upper-case hex digits).
//  - UrlEncode: keeps the unreserved characters (letters, digits, "-._~"),
//    and the reserved ones ("!#$&'()*+,/:;=?@[]") too unless encodeReserved.
//  - UrlDecode: replaces every "%" followed by two hex digits by its byte,
//    copies any other "%" unchanged; with plusAsBlank "+" becomes a blank.
//    Decoding never fails.
//  - MakeEncodedParams / MakeURL: "?k=v&k=v" of a map, in key order.
//  - GetUrlProtocol / CutUrlProtocol: the upper-cased scheme of a URL.
//  - UrlParts: scheme, user, host, port, path and decoded query parameters
//    of a URL or of a SIP address.
//
// The wide forms code the UTF-8 bytes of the text and convert the result
// back from UTF-8. Pure functions; a UrlParts is a plain value used by one
// thread at a time.

#include <map>
#include <string>

namespace Utils
{
    std::string EncodeURLParam(const std::string& text);
    std::wstring EncodeURLParam(const std::wstring& text);

    std::string UrlEncode(const std::string& text, bool encodeReserved);
    std::wstring UrlEncode(const std::wstring& text, bool encodeReserved);

    std::string UrlDecode(const std::string& text, bool plusAsBlank);
    std::wstring UrlDecode(const std::wstring& text, bool plusAsBlank);

    // "" for an empty map, else "?" and "key=value" pairs joined by "&", keys
    // and values coded with EncodeURLParam.
    std::string MakeEncodedParams(const std::map<std::string, std::string>& params);
    std::wstring MakeEncodedParams(const std::map<std::wstring, std::wstring>& params);

    // base followed by MakeEncodedParams(params).
    std::string MakeURL(const std::string& base, const std::map<std::string, std::string>& params);
    std::wstring MakeURL(const std::wstring& base, const std::map<std::wstring, std::wstring>& params);

    // The text before the first ":", or defaultProtocol when there is none;
    // upper-cased either way.
    std::wstring GetUrlProtocol(const std::wstring& url, const std::wstring& defaultProtocol);

    // As GetUrlProtocol; when the URL has a ":", cuts the scheme, the ":" and
    // a following "//" off url.
    std::wstring CutUrlProtocol(std::wstring& url, const std::wstring& defaultProtocol);

    class UrlParts
    {
    public:
        typedef std::map<std::wstring, std::wstring> Params;

        // Splits "scheme://user@host:port/path?query" (every part optional).
        // A ":" after a "." and not followed by "//" is taken as the port's,
        // so "h.x:80" is a host and a port, while "localhost:80" reads as the
        // scheme "localhost" and the host "80". Always true.
        bool ParseUrl(const std::string& url);

        // The text in the system locale's encoding, then as above.
        bool ParseUrl(const std::wstring& url);

        // "Name <sip:user@host:port;params>": the part between "<" and ">"
        // when there is a "<", without its ";" parameters. False, and nothing
        // parsed, for a "<" without a later ">".
        bool ParseSipUrl(const std::string& url);

        // Adds the pairs of a query text (without "?"): pieces between "&",
        // each "key" or "key=value"; a piece with two or more "=" is ignored.
        // Keys and values are decoded ("+" as blank) from UTF-8; a repeated key
        // takes the later value.
        void ParseParams(const std::string& query);

        bool ParamExist(const std::wstring& name) const;

        // The value; std::out_of_range for a missing name.
        const std::wstring& GetParamThrow(const std::wstring& name) const;
        const std::wstring& operator[](const std::wstring& name) const;

        // The value, or defaultValue for a missing name.
        std::wstring GetParam(const std::wstring& name, const std::wstring& defaultValue) const;

        void clear();

        std::string m_protocol;     // without ":"
        std::string m_user;
        std::string m_host;
        std::string m_port;
        std::string m_path;         // from the first "/" after the authority
        Params m_params;
    };
}
