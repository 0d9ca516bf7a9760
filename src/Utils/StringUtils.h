#pragma once
// Conversions between the system's three forms of text:
//  - UTF-8 byte strings (text on the wire),
//  - locale byte strings (command lines, environment, paths, assertion texts),
//  - wide strings (the internal form, one 32-bit code point per element);
// plus raw byte-for-byte moves between Utils::ByteArray and strings, reading
// and writing a whole file as one string and a lenient decimal reader.
// Lengths always come from the string object, so embedded NULs pass through
// unchanged. Free functions without state; any thread may call them.

#include "Utils/ByteArray.h"

#include <string>

namespace Utils
{
    // Decodes UTF-8; invalid sequences become U+FFFD, surrogate pairs one element.
    std::wstring Utf8ToWstring(const std::string& text);

    // Encodes to UTF-8. Two elements holding a surrogate pair give their one
    // code point; an element that is no character (a lone surrogate, a value
    // above 0x10FFFF, a negative one) gives U+FFFD.
    std::string WstringToUtf8(const std::wstring& text);

    // Decodes with the codec of the system locale.
    std::wstring LocaleStringToUnicode(const std::string& text);

    // Encodes with the codec of the system locale (elements as for
    // WstringToUtf8; what the codec cannot represent becomes its substitute,
    // such as '?'); an empty text gives an empty result without looking the
    // codec up.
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

// ---------------------------------------------------------------------------
// Case, trimming, comparison, character-class, cutting and padding helpers.
// Narrow and wide twins behave alike unless said otherwise. The narrow case
// conversions touch ASCII letters only, so multi-byte UTF-8 passes through.
// Stateless; any thread (the locale-dependent ones read the process locale).
namespace Utils
{
    // out gets in with a-z upper-cased; in and out must have the same size
    // (fatal otherwise). True when in holds no byte of 0x80 or more.
    bool StringUpCase(const std::string& in, std::string& out);
    bool StringLowerCase(const std::string& in, std::string& out);

    // A converted copy; ascii, when given, receives the pure-7-bit flag.
    std::string StringUpCase(const std::string& text, bool* ascii = nullptr);
    std::string StringLowerCase(const std::string& text, bool* ascii = nullptr);

    // Every element through towupper / towlower of the process locale.
    std::wstring StringUpCase(const std::wstring& text);
    std::wstring StringLowerCase(const std::wstring& text);

    // Without leading and trailing space, LF, CR and TAB (exactly these).
    std::string TrimBlanks(const std::string& text);
    std::wstring TrimBlanks(const std::wstring& text);

    // Without leading and trailing white space of the default std::locale.
    std::string TrimStr(const std::string& text);
    std::wstring TrimStr(const std::wstring& text);

    // Case-sensitive prefix test.
    bool StringStartWith(const std::string& text, const std::string& prefix);
    bool StringStartWith(const std::wstring& text, const std::wstring& prefix);

    // Comparisons ignoring case (the default std::locale's toupper).
    bool StringEqualNoCase(const std::string& a, const std::string& b);
    bool StringEqualNoCase(const std::wstring& a, const std::wstring& b);
    bool StringContainsNoCase(const std::string& text, const std::string& part);
    bool StringContainsNoCase(const std::wstring& text, const std::wstring& part);
    bool StartedWithNoCase(const std::string& text, const std::string& prefix);
    bool StartedWithNoCase(const std::wstring& text, const std::wstring& prefix);
    bool FinishedWithNoCase(const std::string& text, const std::string& suffix);
    bool FinishedWithNoCase(const std::wstring& text, const std::wstring& suffix);

    // Every byte is a digit / letter / either (process classification); an
    // empty text gives true.
    bool IsDigitsOnly(const std::string& text);
    bool IsAlphabeticOnly(const std::string& text);
    bool IsAlphanumericOnly(const std::string& text);

    // The bytes 0-9 of the text, in order.
    std::string GetDigitsOnly(const std::string& text);
    // The elements whose low 8 bits are the code of 0-9, kept whole.
    std::wstring GetDigitsOnly(const std::wstring& text);

    // Erases the last character when it equals c.
    void ClearLastCharIf(std::string& text, char c);
    void ClearLastCharIf(std::wstring& text, wchar_t c);

    // quote + text + quote.
    std::wstring QuoteString(const std::wstring& text, std::wstring quote);

    // A text longer than size becomes its first size - ending.size()
    // characters followed by ending (exactly size characters); the ending must
    // then be shorter than size (fatal otherwise). A shorter text is returned.
    std::string CutString(std::string text, std::size_t size, const std::string& ending);
    std::wstring CutString(std::wstring text, std::size_t size, const std::wstring& ending);

    // out = text, with width - length copies of fill put in front (left) or
    // after it when width exceeds the length. The wide form widens the fill
    // as a signed char, so only 7-bit fills are meaningful.
    void PadString(const std::string& text, int width, bool left, char fill, std::string& out);
    void PadString(const std::wstring& text, int width, bool left, char fill, std::wstring& out);

    std::string PadLeft(const std::string& text, int width, char fill);
    std::wstring PadLeft(const std::wstring& text, int width, char fill);
    std::string PadRight(const std::string& text, int width, char fill);
    std::wstring PadRight(const std::wstring& text, int width, char fill);
}
