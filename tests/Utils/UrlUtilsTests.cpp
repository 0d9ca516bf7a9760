// Percent-coding and URL splitting: the coding rules over every byte value,
// round trips, the documented examples, and URLs and SIP addresses split into
// their parts from a table.

#include "Utils/UrlUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>

namespace
{
    // Builds a 256-byte string with each byte value once, in rising order. It starts with a zero
    // byte, so it only works where the length travels with the text.
    std::string AllBytes()
    {
        std::string all;
        // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop
        // would not end.
        for (int b = 0; b < 256; ++b) all += char(b);
        return all;
    }

    // Works out the expected code without calling the encoders under test: the high four bits pick
    // the first digit and the low four the second, so 0x2F gives "%2F". The parameter is unsigned
    // so that bytes from 0x80 up cannot give a negative index.
    std::string PercentCode(unsigned char c)
    {
        static const char digits[] = "0123456789ABCDEF";
        return std::string{'%', digits[c >> 4], digits[c & 15]};
    }

    // Which bytes each encoder keeps, checked byte by byte over all 256.
    TEST(UrlCoding, EncodersKeepTheirSetAndCodeEveryOtherByteUpperCase)
    {
        const std::string reserved = "!#$&'()*+,/:;=?@[]";
        for (int b = 0; b < 256; ++b)
        {
            const auto c = static_cast<unsigned char>(b);
            // Built with a count so that the zero byte becomes a string of length one, not an
            // empty one.
            const std::string one(1, char(c));
            // The range check limits letters and digits to ASCII, since the answer of isalnum for
            // higher bytes depends on the locale.
            const bool alnum = c < 0x80 && std::isalnum(c);
            const bool unreserved = alnum || one == "-" || one == "." || one == "_" || one == "~";
            const bool isReserved = c != 0 && reserved.find(char(c)) != std::string::npos;

            // The strictest encoder: even "-", ".", "_" and "~" are coded. The flag of UrlEncode
            // below decides only the reserved characters: true codes them, false keeps them.
            EXPECT_EQ(Utils::EncodeURLParam(one), alnum ? one : PercentCode(c)) << b;
            EXPECT_EQ(Utils::UrlEncode(one, true), unreserved ? one : PercentCode(c)) << b;
            EXPECT_EQ(Utils::UrlEncode(one, false), unreserved || isReserved ? one : PercentCode(c)) << b;
        }
    }

    TEST(UrlCoding, EveryByteRoundTripsThroughEachEncoder)
    {
        const std::string all = AllBytes();
        // Both decoding modes must agree here, because these two encoders write a blank as "%20"
        // and a plus as "%2B", so no bare "+" is left to be read differently.
        for (const bool plusAsBlank : {false, true})
        {
            EXPECT_EQ(Utils::UrlDecode(Utils::EncodeURLParam(all), plusAsBlank), all);
            EXPECT_EQ(Utils::UrlDecode(Utils::UrlEncode(all, true), plusAsBlank), all);
        }
        // Reserved characters kept as they are: "+" survives only without
        // the blank rule.
        EXPECT_EQ(Utils::UrlDecode(Utils::UrlEncode(all, false), false), all);

        // The characters beyond ASCII take two, two, three and four UTF-8 bytes, so the wide
        // overloads must go through UTF-8 in both directions to match.
        const std::wstring wide = L"a b/\u00E9\u0431\u4E2D\U0001F600";
        EXPECT_EQ(Utils::EncodeURLParam(wide), L"a%20b%2F%C3%A9%D0%B1%E4%B8%AD%F0%9F%98%80");
        EXPECT_EQ(Utils::UrlDecode(Utils::EncodeURLParam(wide), true), wide);
        EXPECT_EQ(Utils::UrlDecode(Utils::UrlEncode(wide, true), false), wide);
    }

    TEST(UrlCoding, DocumentedExamples)
    {
        EXPECT_EQ(Utils::EncodeURLParam(std::string("a-b c")), "a%2Db%20c");
        EXPECT_EQ(Utils::UrlEncode(std::string("a-b c"), false), "a-b%20c");
        EXPECT_EQ(Utils::UrlEncode(std::string("a/b"), false), "a/b");
        EXPECT_EQ(Utils::UrlEncode(std::string("a/b"), true), "a%2Fb");
        EXPECT_EQ(Utils::UrlEncode(std::string(), true), "");
        EXPECT_EQ(Utils::UrlEncode(std::wstring(L"a b"), true), L"a%20b");
    }

    // Only "%" and two hex digits decode; anything else is copied.
    TEST(UrlCoding, DecodingCopiesWhatItCannotDecode)
    {
        // Each row gives the text, its decoding with "+" kept, and its decoding with "+" as a
        // blank. After a "%" that does not decode, only that character is copied and reading goes
        // on at the next one, so "%%41" gives "%A". The row with "%00" states its length because
        // the expected text starts with a zero byte.
        const struct { std::string text, plain, withBlanks; } cases[] = {
            {"%41%4a+%zz%", "AJ+%zz%", "AJ %zz%"},
            {"%", "%", "%"},
            {"%4", "%4", "%4"},
            {"a%4", "a%4", "a%4"},
            {"%%41", "%A", "%A"},
            {"%4g%41", "%4gA", "%4gA"},
            {"%00%ff%Fe", std::string("\0\xFF\xFE", 3), std::string("\0\xFF\xFE", 3)},
            {"++", "++", "  "},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Utils::UrlDecode(c.text, false), c.plain) << c.text;
            EXPECT_EQ(Utils::UrlDecode(c.text, true), c.withBlanks) << c.text;
        }
        EXPECT_EQ(Utils::UrlDecode(std::wstring(L"%41%4a+%zz%"), true), L"AJ %zz%");
    }

    TEST(UrlCoding, QueryTextsTakeKeysInOrder)
    {
        // The parameters come out sorted by key, not in the order written, so "a" precedes "b".
        EXPECT_EQ(Utils::MakeURL("http://h/p", {{"b", "2"}, {"a", "1 2"}}), "http://h/p?a=1%202&b=2");
        EXPECT_EQ(Utils::MakeURL("base", {}), "base");
        EXPECT_EQ(Utils::MakeEncodedParams(std::map<std::string, std::string>{}), "");
        // The leading "?" appears only when there is at least one parameter. Keys are coded by the
        // strict rule too, and an empty value still gets its "=".
        EXPECT_EQ(Utils::MakeEncodedParams(std::map<std::string, std::string>{{"k-1", ""}}), "?k%2D1=");
        EXPECT_EQ(Utils::MakeURL(L"x", {{L"\u00E9", L"a&b"}}), L"x?%C3%A9=a%26b");
    }

    TEST(UrlCoding, ProtocolIsUpperCasedAndCutWithItsSlashes)
    {
        // The fallback protocol is upper-cased just like one found in the URL.
        EXPECT_EQ(Utils::GetUrlProtocol(L"sip:bob", L"http"), L"SIP");
        EXPECT_EQ(Utils::GetUrlProtocol(L"bob", L"http"), L"HTTP");

        // Two slashes are cut only as a pair: "wss:/h" leaves "/h". Without a colon the URL stays
        // whole and the default is returned.
        const struct { std::wstring url, protocol, rest; } cases[] = {
            {L"ftp://host/x", L"FTP", L"host/x"},
            {L"sip:bob@h", L"SIP", L"bob@h"},
            {L"wss:/h", L"WSS", L"/h"},
            {L"x:", L"X", L""},
            {L"host/x", L"DEF", L"host/x"},
        };
        for (const auto& c : cases)
        {
            // CutUrlProtocol shortens its argument in place, so it gets a copy of the constant
            // row.
            std::wstring url = c.url;
            EXPECT_EQ(Utils::CutUrlProtocol(url, L"def"), c.protocol) << c.url;
            EXPECT_EQ(url, c.rest) << c.url;
        }
    }

    // One row of the splitting tables: the input, which also labels failures, followed by the
    // expected parts. Parameters are wide strings while the other parts are narrow.
    struct UrlCase
    {
        std::string text;
        std::string protocol, user, host, port, path;
        Utils::UrlParts::Params params;
    };

    // Checks each part separately without stopping, so one bad split shows all its wrong fields at
    // once.
    void ExpectParts(const Utils::UrlParts& parts, const UrlCase& c)
    {
        EXPECT_EQ(parts.m_protocol, c.protocol) << c.text;
        EXPECT_EQ(parts.m_user, c.user) << c.text;
        EXPECT_EQ(parts.m_host, c.host) << c.text;
        EXPECT_EQ(parts.m_port, c.port) << c.text;
        EXPECT_EQ(parts.m_path, c.path) << c.text;
        EXPECT_EQ(parts.m_params, c.params) << c.text;
    }

    TEST(UrlParts, ParseUrlSplitsIntoParts)
    {
        // A lone colon can mean two things: "h.x:8080/p" gives host and port, but "localhost:80"
        // gives protocol "localhost" and host "80". The user ends at the first "@" and the port
        // follows the last colon, hence "v@h:1" and "2". Text after "?" is kept out of that
        // search. A repeated key keeps its last value, and a piece with a second "=", such as
        // "z=a=b", is dropped.
        const UrlCase cases[] = {
            {"ftp://u@h.x:8080/a/b?x=1&y&z=a=b", "ftp", "u", "h.x", "8080", "/a/b", {{L"x", L"1"}, {L"y", L""}}},
            {"http://example.com/", "http", "", "example.com", "", "/", {}},
            {"h.x:8080/p", "", "", "h.x", "8080", "/p", {}},
            {"h.x://y", "h.x", "", "y", "", "", {}},
            {"localhost:80", "localhost", "", "80", "", "", {}},
            {"plainhost", "", "", "plainhost", "", "", {}},
            {"", "", "", "", "", "", {}},
            {"ws://[::1]:9000/x", "ws", "", "[::1]", "9000", "/x", {}},
            {"a://b?k=%41+b&k=&%C3%A9=1", "a", "", "b", "", "", {{L"k", L""}, {L"\u00E9", L"1"}}},
            {"s://h/p?q/r@s:t", "s", "", "h", "", "/p", {{L"q/r@s:t", L""}}},
            {"s://u@v@h:1:2", "s", "u", "v@h:1", "2", "", {}},
        };
        for (const auto& c : cases)
        {
            Utils::UrlParts parts;
            // Leftovers from an earlier parse must not survive; the empty text shows that parsing
            // clears the parts and still returns true.
            parts.m_params[L"stale"] = L"1";
            parts.m_path = "stale";
            EXPECT_TRUE(parts.ParseUrl(c.text));
            ExpectParts(parts, c);
        }

        Utils::UrlParts wide;
        EXPECT_TRUE(wide.ParseUrl(std::wstring(L"http://u@h.x:1/p")));
        ExpectParts(wide, {"wide", "http", "u", "h.x", "1", "/p", {}});
    }

    TEST(UrlParts, ParseSipUrlTakesTheAngledAddressWithoutParameters)
    {
        // The display name, the angle brackets and everything from ";" on are left out, so
        // "transport=tcp" does not turn up among the parameters.
        const UrlCase cases[] = {
            {"\"Bob\" <sip:bob@biloxi.com:5060;transport=tcp>", "sip", "bob", "biloxi.com", "5060", "", {}},
            {"sip:alice@atlanta.com;lr", "sip", "alice", "atlanta.com", "", "", {}},
            {"<sips:x@y.z>", "sips", "x", "y.z", "", "", {}},
        };
        for (const auto& c : cases)
        {
            Utils::UrlParts parts;
            EXPECT_TRUE(parts.ParseSipUrl(c.text));
            ExpectParts(parts, c);
        }

        Utils::UrlParts parts;
        parts.m_host = "kept";
        // An opening bracket without its closing one makes the parse fail before any field is
        // changed.
        EXPECT_FALSE(parts.ParseSipUrl("Bob <sip:bob@h.x"));
        EXPECT_EQ(parts.m_host, "kept");
    }

    TEST(UrlParts, ParamLookups)
    {
        Utils::UrlParts parts;
        // ParseParams adds to what is there: the second "a" replaces the first value, and the
        // later call keeps "a" and "b".
        parts.ParseParams("a=1&b=x+y&a=2");
        parts.ParseParams("c");

        EXPECT_TRUE(parts.ParamExist(L"a"));
        EXPECT_FALSE(parts.ParamExist(L"A"));
        EXPECT_EQ(parts.GetParamThrow(L"a"), L"2");
        EXPECT_EQ(parts[L"b"], L"x y");
        // A key without "=" exists with an empty value, so the default is not used.
        EXPECT_EQ(parts.GetParam(L"c", L"d"), L"");
        EXPECT_EQ(parts.GetParam(L"missing", L"d"), L"d");
        EXPECT_THROW(parts.GetParamThrow(L"missing"), std::out_of_range);
        EXPECT_THROW(parts[L"missing"], std::out_of_range);

        parts.clear();
        EXPECT_TRUE(parts.m_params.empty());
    }
}
