#pragma once
// Number text and hex dumps: 32-bit integers to decimal or hexadecimal text
// and back, and bytes to a hex dump ("00 0f a0") and back. Free functions
// without state; they may run on any thread. Output goes to caller-owned
// buffers or strings; a buffer form never writes past the length it is given.

#include "Platform/PlatformTypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Utils
{
    // Decimal text of value into buff (NUL-terminated). False, with nothing
    // written, when buffSize is below 11 or the text and its NUL do not fit.
    bool IntToString(int value, char* buff, size_t buffSize);

    // Decimal text, '0'-padded in front (sign included) to minLength: -5 with
    // width 4 gives "00-5".
    std::string IntToString(int value, int minLength);

    // Decimal text with "+" in front of values above 0.
    std::string IntToStringSign(int value);

    // Lower-case hexadecimal text into buff, optionally after "0x", with at
    // least 2 * minAddBytes digits. False, with nothing written, when buffSize
    // is below 9 (11 with the prefix) or minAddBytes is outside 0..4.
    bool IntToHexString(Platform::dword value, char* buff, size_t buffSize,
                        bool add0xPrefix, int minAddBytes);

    // The same as a string; minAddBytes outside 0..4 is a fatal assertion.
    std::string IntToHexString(Platform::dword value, bool add0xPrefix, int minAddBytes);

    // Hex dump of length bytes at pData into out: two lower-case digits per
    // byte, single blanks between bytes. When maxBytes is not 0 and below
    // length only maxBytes bytes are shown, followed by a blank and suffix.
    void DumpToHexString(const void* pData, size_t length, std::string& out,
                         size_t maxBytes, const std::string& suffix);

    // The same, returned, with the suffix "(...)".
    std::string DumpToHexString(const void* pData, size_t length, size_t maxBytes);

    // The whole vector; an empty vector clears out.
    void DumpToHexString(const std::vector<unsigned char>& data, std::string& out);

    // The whole vector; an empty vector throws std::out_of_range.
    std::string DumpToHexString(const std::vector<unsigned char>& data);

    // Signed decimal parse: optional '-', then digits only, up to the NUL.
    // 32-bit arithmetic wraps without notice. out is 0 first; on a bad
    // character it keeps the unsigned value of the digits read so far.
    bool StringToInt(const char* text, int& out);

    // The same on the string's characters up to its first NUL.
    bool StringToInt(const std::string& text, int& out);

    // Decimal parse into an unsigned value, written only on success. A result
    // that is negative as a signed 32-bit value needs canBeNegative.
    bool StringToInt(const std::string& text, unsigned int& out, bool canBeNegative);

    // 0..15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 for any other character.
    int HexCharToInt(char c);

    // Hexadecimal parse of at most 8 digits, after "0x" when with0x is set
    // (lower-case 'x' only). With maxDigits above 0 it stops with true after
    // that many digits, whatever follows; otherwise the whole text must be
    // digits. On a failure after the prefix out keeps the digits read so far.
    bool HexStringToInt(const char* text, unsigned int& out, bool with0x, int maxDigits);

    // The same over the whole string, every character after the prefix a digit.
    bool HexStringToInt(const std::string& text, unsigned int& out, bool with0x);

    // Parses what DumpToHexString writes when nothing was cut (either case of
    // digits, one trailing blank allowed); malformed text is a fatal assertion.
    std::vector<Platform::byte> HexDumpToVector(const std::string& text);
}
