#pragma once
// Conversions between the system's three forms of text:
//  - UTF-8 byte strings (text on the wire),
//  - locale byte strings (command lines, environment, paths, assertion texts),
//  - wide strings (the internal form, one 32-bit code point per element);
// plus raw byte-for-byte moves between Utils::ByteArray and strings, reading
// and writing a whole file as one string and a lenient decimal reader. Lengths always come from the string object, so embedded NULs pass
// through unchanged. Free functions without state; any thread may call them.

#include "Utils/ByteArray.h"

#include <string>

namespace Utils
{
    // Decodes UTF-8; invalid sequences become U+FFFD, surrogate pairs one element.
    std::wstring Utf8ToWstring(const std::string& text);

    // Encodes to UTF-8. An element that is no Unicode scalar value (a
    // surrogate, a value above 0x10FFFF, a negative value) is written as U+FFFD.
    std::string WstringToUtf8(const std::wstring& text);

    // Decodes with the codec of the system locale.
    std::wstring LocaleStringToUnicode(const std::string& text);

    // Encodes with the codec of the system locale; an empty text gives an
    // empty result without looking the codec up.
    std::string UnicodeToLocaleString(const std::wstring& text);

    // The array's bytes as they are; a null array is a fatal assert.
    std::string ByteArrayToString(const ByteArray& data);

    // The array's bytes read as wide elements, four bytes each (a trailing
    // one to three bytes are ignored); a null array is a fatal assert.
    std::wstring ByteArrayToWString(const ByteArray& data);

    // A new array of four bytes per element, holding the elements' memory.
    ByteArray WstringToByteArray(const std::wstring& text);

    // The whole file's bytes; empty when the file cannot be read.
    std::string StringWithContentsOfFile(const std::string& path);

    // Creates or truncates the file and writes all bytes of text; true when
    // opening, writing and closing all succeeded.
    bool StringToFile(const std::string& path, const std::string& text);

    // Lenient decimal reader: the first character that is not a digit serves
    // as the decimal separator, everything between it and the next digit is
    // dropped; an all-digit text is read by LexicalCast (and may throw
    // BadLexicalCast); anything else never fails and gives 0 where nothing is
    // usable. A leading sign is not recognised.
    double StringToDouble(const std::string& text);

    // The same after narrowing each element to the char of its low 8 bits.
    double StringToDouble(const std::wstring& text);
}
