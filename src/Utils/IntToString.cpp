/*
 * Converts integers to and from decimal and hexadecimal text, and bytes to and from dumps such as
 * "0a ff". Decimal output goes through FormatDecimal, decimal input through ParseSigned and
 * hexadecimal input through ParseHex, so a change in one of these reaches each overload built on
 * it. Forms that return bool report bad input or a small buffer as false; HexDumpToVector and the
 * string form of IntToHexString check with ESS_ASSERT instead.
 */
#include "Utils/IntToString.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Utils
{
    namespace
    {
        // Digits of every base up to 36; decimal and hexadecimal text use the
        // first 10 and 16 (lower case).
        const char c_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

        // Room for the longest decimal text of an int: sign, ten digits, NUL.
        constexpr size_t c_decimalBuffSize = 12;

        // The smallest buffer the buffer form of IntToString accepts.
        constexpr size_t c_minDecimalBuffSize = 11;

        // Hexadecimal digits of a 32-bit value, and its NUL.
        constexpr size_t c_hexDigitsMax = 8;
        constexpr size_t c_hexBuffSize = c_hexDigitsMax + 1;
        constexpr int c_maxAddBytes = 4;

        // Writes the decimal text of value with its NUL into buff (at least
        // c_decimalBuffSize bytes) and returns the text's length.
        size_t FormatDecimal(int value, char* buff)
        {
            // The magnitude as unsigned, so the most negative value has one too.
            std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                                : static_cast<std::uint32_t>(value);
            size_t length = 0;
            // Digits come out lowest first and the sign is added last, then the whole is reversed:
            // -120 is built as "021-". Stopping below 10 leaves one digit for the line after the
            // loop, so 0 gives "0".
            while (magnitude >= 10)
            {
                buff[length++] = c_digits[magnitude % 10];
                magnitude /= 10;
            }
            buff[length++] = c_digits[magnitude];
            if (value < 0)
            {
                buff[length++] = '-';
            }
            std::reverse(buff, buff + length);
            buff[length] = '\0';
            return length;
        }

        // Reads decimal digits from [p, end) with 32-bit arithmetic that wraps,
        // and returns where the first non-digit is (end when there is none).
        const char* ReadDecimal(const char* p, const char* end, std::uint32_t& value)
        {
            value = 0;
            for (; p != end; ++p)
            {
                if (*p < '0' || *p > '9')
                {
                    break;
                }
                value = value * 10 + static_cast<std::uint32_t>(*p - '0');
            }
            return p;
        }

        // Signed decimal parse of [p, end): optional '-', then digits only.
        bool ParseSigned(const char* p, const char* end, int& out)
        {
            out = 0;
            if (p == end)
            {
                return false;
            }
            const bool negative = (*p == '-');
            // The sign is stepped over here, so a lone "-" fails with out at 0.
            if (negative && ++p == end)
            {
                return false;
            }
            std::uint32_t value = 0;
            const bool allDigits = (ReadDecimal(p, end, value) == end);
            if (!allDigits)
            {
                // What was read so far, without the sign.
                out = static_cast<int>(value);
                return false;
            }
            // Negating as unsigned lets "-2147483648" reach the smallest int without signed
            // overflow.
            out = static_cast<int>(negative ? 0u - value : value);
            return true;
        }

        // Hexadecimal parse of [p, end) as the public forms describe it.
        bool ParseHex(const char* p, const char* end, unsigned int& out, bool with0x, int maxDigits)
        {
            if (p == end)
            {
                return false;
            }
            if (with0x)
            {
                // The prefix needs a lower-case x and at least one character behind it. Failing
                // here or on empty text leaves out unchanged; later failures leave in it the
                // digits read so far.
                if (end - p < 3 || p[0] != '0' || p[1] != 'x')
                {
                    return false;
                }
                p += 2;
            }

            out = 0;
            int digits = 0;
            for (; p != end; ++p)
            {
                // A ninth digit would push the first one out of 32 bits. This test comes before
                // the digit test, so with no maxDigits both "123456780" and "12345678g" fail here.
                if (digits == static_cast<int>(c_hexDigitsMax))
                {
                    return false;
                }
                const int digit = HexCharToInt(*p);
                if (digit < 0)
                {
                    return false;
                }
                out = out * 16 + static_cast<unsigned int>(digit);
                // Reaching maxDigits ends the parse with success, and whatever follows is not
                // looked at: "12zz" with maxDigits 2 gives 0x12.
                if (++digits == maxDigits)
                {
                    return true;
                }
            }
            // The text ended first, which is success only when no digit count was asked for: "12"
            // with maxDigits 4 fails.
            return maxDigits <= 0;
        }

        void AppendHexByte(std::string& out, Platform::byte b)
        {
            out += c_digits[b >> 4];
            out += c_digits[b & 0x0F];
        }
    }

    bool IntToString(int value, char* buff, size_t buffSize)
    {
        // Eleven bytes are demanded even for short numbers. They hold 2147483647 with its NUL but
        // not -2147483648, which the test after formatting refuses.
        if (buffSize < c_minDecimalBuffSize)
        {
            return false;
        }
        char text[c_decimalBuffSize];
        const size_t length = FormatDecimal(value, text);
        if (length + 1 > buffSize)
        {
            return false;
        }
        std::memcpy(buff, text, length + 1);
        return true;
    }

    std::string IntToString(int value, int minLength)
    {
        char text[c_decimalBuffSize];
        const size_t length = FormatDecimal(value, text);
        std::string res;
        // minLength is cast only when positive, since a negative one would turn into a huge
        // unsigned count. The value 7 with minLength 3 gives "007".
        if (minLength > 0 && length < static_cast<size_t>(minLength))
        {
            res.assign(static_cast<size_t>(minLength) - length, '0');
        }
        res.append(text, length);
        return res;
    }

    std::string IntToStringSign(int value)
    {
        const std::string text = IntToString(value, 1);
        return value > 0 ? "+" + text : text;
    }

    bool IntToHexString(Platform::dword value, char* buff, size_t buffSize,
                        bool add0xPrefix, int minAddBytes)
    {
        const size_t prefixSize = add0xPrefix ? 2 : 0;
        // The buffer must have room for the longest result, 9 bytes or 11 with the prefix,
        // whatever the value. As unsigned, a negative minAddBytes becomes a large number, so one
        // comparison refuses both ends of the range.
        if (buffSize < c_hexBuffSize + prefixSize ||
            static_cast<unsigned int>(minAddBytes) > static_cast<unsigned int>(c_maxAddBytes))
        {
            return false;
        }

        size_t digits = 1;
        // Counts the significant digits, at least one so that 0 gives "0". The bound also keeps
        // the shift below 32, where it would be undefined for a 32-bit value.
        while (digits < c_hexDigitsMax && (value >> (4 * digits)) != 0)
        {
            ++digits;
        }
        // minAddBytes is a minimum width in bytes, two digits each: 0xabc with 2 gives "0abc", and
        // with 1 it stays "abc".
        digits = std::max(digits, static_cast<size_t>(minAddBytes) * 2);

        char* p = buff;
        if (add0xPrefix)
        {
            *p++ = '0';
            *p++ = 'x';
        }
        for (size_t i = digits; i > 0; --i)
        {
            *p++ = c_digits[(value >> (4 * (i - 1))) & 0x0F];
        }
        *p = '\0';
        return true;
    }

    std::string IntToHexString(Platform::dword value, bool add0xPrefix, int minAddBytes)
    {
        char buff[c_hexBuffSize + 2];
        ESS_ASSERT(IntToHexString(value, buff, sizeof(buff), add0xPrefix, minAddBytes));
        return buff;
    }

    void DumpToHexString(const void* pData, size_t length, std::string& out,
                         size_t maxBytes, const std::string& suffix)
    {
        ESS_ASSERT(pData != 0);
        out.clear();
        if (length == 0)
        {
            return;
        }

        // A maxBytes of 0 means no limit. The bytes 01 02 03 with maxBytes 2 and the suffix
        // "(...)" give "01 02 (...)".
        const bool cut = (maxBytes != 0 && maxBytes < length);
        const size_t shown = cut ? maxBytes : length;
        out.reserve(shown * 3 + (cut ? suffix.size() + 1 : 0));

        const auto* bytes = static_cast<const Platform::byte*>(pData);
        for (size_t i = 0; i < shown; ++i)
        {
            if (i > 0)
            {
                out += ' ';
            }
            AppendHexByte(out, bytes[i]);
        }
        if (cut)
        {
            out += ' ';
            out += suffix;
        }
    }

    std::string DumpToHexString(const void* pData, size_t length, size_t maxBytes)
    {
        std::string out;
        DumpToHexString(pData, length, out, maxBytes, "(...)");
        return out;
    }

    void DumpToHexString(const std::vector<unsigned char>& data, std::string& out)
    {
        out.clear();
        // data() of an empty vector may be null, which the pointer form refuses even for a length
        // of 0.
        if (!data.empty())
        {
            DumpToHexString(data.data(), data.size(), out, 0, "(...)");
        }
    }

    std::string DumpToHexString(const std::vector<unsigned char>& data)
    {
        // Needs at least one byte: at() raises std::out_of_range on an empty vector.
        return DumpToHexString(&data.at(0), data.size(), 0);
    }

    bool StringToInt(const char* text, int& out)
    {
        if (text == nullptr)
        {
            out = 0;
            return false;
        }
        return ParseSigned(text, text + std::strlen(text), out);
    }

    bool StringToInt(const std::string& text, int& out)
    {
        // Going through c_str() ends the text at an embedded NUL; the unsigned overload reads the
        // full size.
        return StringToInt(text.c_str(), out);
    }

    bool StringToInt(const std::string& text, unsigned int& out, bool canBeNegative)
    {
        int value = 0;
        if (!ParseSigned(text.data(), text.data() + text.size(), value))
        {
            return false;
        }
        // The text was read as a signed int, so 2147483648 to 4294967295 arrive negative and pass
        // only with canBeNegative. The cast then restores them: "3000000000" gives 3000000000, and
        // "-1" gives 4294967295.
        if (value < 0 && !canBeNegative)
        {
            return false;
        }
        out = static_cast<unsigned int>(value);
        return true;
    }

    int HexCharToInt(char c)
    {
        if (c >= '0' && c <= '9')
        {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f')
        {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F')
        {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool HexStringToInt(const char* text, unsigned int& out, bool with0x, int maxDigits)
    {
        if (text == nullptr)
        {
            return false;
        }
        return ParseHex(text, text + std::strlen(text), out, with0x, maxDigits);
    }

    bool HexStringToInt(const std::string& text, unsigned int& out, bool with0x)
    {
        return ParseHex(text.data(), text.data() + text.size(), out, with0x, 0);
    }

    std::vector<Platform::byte> HexDumpToVector(const std::string& s)
    {
        std::vector<Platform::byte> res;
        // A dump of n bytes has 3n - 1 characters, so this asks for room for n.
        res.reserve(s.size() / 3 + 1);
        size_t pos = 0;
        while (pos < s.size())
        {
            const std::string subs = s.substr(pos, 2);
            ESS_ASSERT(subs.size() == 2);
            unsigned int val = 0;
            ESS_ASSERT(HexStringToInt(subs, val, false));
            res.push_back(static_cast<Platform::byte>(val));

            pos += 2;
            if (pos == s.size())
            {
                break;
            }
            ESS_ASSERT(pos < s.size());
            // Exactly one blank is accepted between bytes. One blank after the last byte passes
            // too, as the loop then ends at the size.
            ESS_ASSERT(s.at(pos) == ' ');
            ++pos;
        }
        return res;
    }
}
