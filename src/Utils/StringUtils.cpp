#include "Utils/StringUtils.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastV2.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <QString>
#include <QTextCodec>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <type_traits>
#include <vector>

namespace
{
    static_assert(sizeof(wchar_t) == sizeof(uint), "wide strings hold 32-bit code points");

    // Qt counts lengths in int; a longer text cannot be handed over.
    int QtLength(std::size_t size)
    {
        ESS_ASSERT(size <= std::size_t(INT_MAX));
        return int(size);
    }

    bool IsCharacter(std::uint32_t u)
    {
        return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
    }

    bool IsHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
    bool IsLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

    // The text for Qt. An element that is no character becomes U+FFFD: Qt
    // would turn a value above U+10FFFF into some other, valid character, and
    // its codecs drop a lone high surrogate at the end (a text of only that
    // would encode to nothing). A surrogate pair held in two elements, as Qt's
    // own UTF-16 gives them, stays the one character it stands for.
    QString ToQString(const std::wstring& text)
    {
        const int length = QtLength(text.size());
        if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return IsCharacter(std::uint32_t(c)); }))
            return QString::fromUcs4(reinterpret_cast<const uint*>(text.data()), length);

        std::vector<uint> clean;
        clean.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const auto u = std::uint32_t(text[i]);
            const auto next = i + 1 < text.size() ? std::uint32_t(text[i + 1]) : 0u;
            if (IsHighSurrogate(u) && IsLowSurrogate(next))
            {
                clean.push_back(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
            }
            else
            {
                clean.push_back(IsCharacter(u) ? u : 0xFFFD);
            }
        }
        return QString::fromUcs4(clean.data(), int(clean.size()));
    }

    // The locale's codec, as Qt gives it (none once Qt's global data has gone
    // at the process's end). Its absence is fatal; the assertion text is
    // given wide, because widening a narrow text would need this very codec.
    QTextCodec& LocaleCodec(QTextCodec* pC = QTextCodec::codecForLocale())
    {
        if (pC == nullptr)
        {
            ESS_HALT(L"pC != 0");
        }
        return *pC;
    }

    std::string NarrowLowBytes(const std::wstring& text)
    {
        std::string res(text.size(), '\0');
        std::transform(text.begin(), text.end(), res.begin(),
                       [](wchar_t c) { return char(c & 0xFF); });
        return res;
    }

    bool IsAsciiDigit(wchar_t c)
    {
        return c >= L'0' && c <= L'9';
    }

    // ASCII reads and writes the same under UTF-8 and the single-byte codecs
    // that extend it, so a text of ASCII only (as the system's own log and
    // exception texts are) is widened or narrowed element by element, without
    // the copies through QString.
    template<class TText>
    bool IsAscii(const TText& text)
    {
        using Unit = std::make_unsigned_t<typename TText::value_type>;
        return std::all_of(text.begin(), text.end(), [](auto c) { return Unit(c) < 0x80; });
    }

    template<class TTo, class TFrom>
    TTo CopyAscii(const TFrom& text)
    {
        return TTo(text.begin(), text.end());
    }

    // UTF-8, US-ASCII, ISO-8859-1 to -16 and Windows-1250 to -1258.
    bool ExtendsAscii(const QTextCodec& codec)
    {
        const int mib = codec.mibEnum();
        return mib == 106 || (mib >= 3 && mib <= 12) || (mib >= 109 && mib <= 112) || (mib >= 2250 && mib <= 2258);
    }

    // Whether the locale's codec read ASCII as itself when last asked. Qt's
    // codecs go with its global data at the process's end, while exit
    // handlers and static destructors may still log: an ASCII text then
    // reads as the last codec read it. (The charset of every locale of this
    // system extends ASCII, until a codec set for the locale says otherwise.)
    std::atomic<bool> g_localeExtendsAscii{true};

    bool LocaleExtendsAscii(const QTextCodec* codec)
    {
        if (codec == nullptr) return g_localeExtendsAscii.load(std::memory_order_relaxed);
        const bool res = ExtendsAscii(*codec);
        if (g_localeExtendsAscii.load(std::memory_order_relaxed) != res)
        {
            g_localeExtendsAscii.store(res, std::memory_order_relaxed);
        }
        return res;
    }
}

namespace Utils
{
    std::wstring Utf8ToWstring(const std::string& text)
    {
        if (IsAscii(text)) return CopyAscii<std::wstring>(text);
        return QString::fromUtf8(text.data(), QtLength(text.size())).toStdWString();
    }

    std::string WstringToUtf8(const std::wstring& text)
    {
        if (IsAscii(text)) return CopyAscii<std::string>(text);
        return ToQString(text).toStdString();
    }

    std::wstring LocaleStringToUnicode(const std::string& text)
    {
        QTextCodec* codec = QTextCodec::codecForLocale();
        if (IsAscii(text) && LocaleExtendsAscii(codec)) return CopyAscii<std::wstring>(text);
        return LocaleCodec(codec).toUnicode(text.data(), QtLength(text.size())).toStdWString();
    }

    std::string UnicodeToLocaleString(const std::wstring& text)
    {
        if (text.empty()) return std::string();

        const QByteArray res = LocaleCodec().fromUnicode(ToQString(text));
        ESS_ASSERT(res.size() != 0);
        return std::string(res.constData(), std::size_t(res.size()));
    }

    std::string ByteArrayToString(const ByteArray& data)
    {
        const auto* bytes = reinterpret_cast<const char*>(data.Data());
        return std::string(bytes, bytes + data.Size());
    }

    std::wstring ByteArrayToWString(const ByteArray& data)
    {
        const Platform::byte* bytes = data.Data();
        std::wstring res(data.Size() / sizeof(wchar_t), L'\0');
        if (!res.empty()) std::memcpy(res.data(), bytes, res.size() * sizeof(wchar_t));
        return res;
    }

    ByteArray WstringToByteArray(const std::wstring& text)
    {
        return ByteArray(text.data(), text.size() * sizeof(wchar_t));
    }

    std::string StringWithContentsOfFile(const std::string& path)
    {
        std::ifstream file(path);
        if (!file) return std::string();

        std::string res;
        // Only a regular file reports its size as its end position (a folder
        // may report the largest offset there is).
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
        {
            file.seekg(0, std::ios::end);
            const std::streamoff size = file.tellg();
            if (size > 0) res.reserve(std::size_t(size));
            file.seekg(0, std::ios::beg);
        }
        // A failed read (a folder, an I/O error) throws from the stream
        // buffer; it counts as a file that cannot be read.
        try
        {
            res.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        catch (const std::ios_base::failure&)
        {
            return std::string();
        }
        return res;
    }

    bool StringToFile(const std::string& path, const std::string& text)
    {
        std::ofstream file(path, std::ios::out | std::ios::trunc);
        if (!file) return false;

        file.write(text.data(), std::streamsize(text.size()));
        file.close();
        return !file.fail();
    }

    double StringToDouble(const std::string& text)
    {
        const std::string trimmed = TrimStr(text);
        if (trimmed.empty()) return 0.0;

        const auto sep = std::find_if_not(trimmed.begin(), trimmed.end(), IsAsciiDigit);
        if (sep == trimmed.end()) return LexicalCast<double>(trimmed, boost::optional<double>());

        const auto next = std::find_if(sep + 1, trimmed.end(), IsAsciiDigit);
        std::string number(trimmed.begin(), sep);
        if (next != trimmed.end())
        {
            number += '.';
            number.append(next, trimmed.end());
        }
        return std::strtod(number.c_str(), nullptr);
    }

    double StringToDouble(const std::wstring& text)
    {
        return StringToDouble(NarrowLowBytes(text));
    }
}

// ---------------------------------------------------------------------------
// Case, trimming, comparison, character-class, cutting and padding helpers.

#include <boost/algorithm/string/predicate.hpp>

#include <cctype>
#include <cwctype>

namespace
{
    bool IsBlank(wchar_t c)
    {
        return c == L' ' || c == L'\n' || c == L'\r' || c == L'\t';
    }

    template<class TStr>
    TStr TrimBlanksImpl(const TStr& text)
    {
        const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
        const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
        return first < last ? TStr(first, last) : TStr();
    }

    template<class TStr>
    TStr TrimStrImpl(const TStr& text)
    {
        return boost::algorithm::trim_copy_if(text, boost::algorithm::is_space(std::locale()));
    }

    // Maps a-z (delta -32) or A-Z (delta +32) and leaves every other byte.
    bool ConvertAsciiCase(const std::string& in, std::string& out, char from, int delta)
    {
        bool ascii = true;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            const char c = in.at(i);
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
            out.at(i) = (c >= from && c <= from + 25) ? char(c + delta) : c;
        }
        return ascii;
    }

    template<class TStr>
    bool StartWithImpl(const TStr& text, const TStr& prefix)
    {
        return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    }

    template<class TStr>
    bool StartedWithNoCaseImpl(const TStr& text, const TStr& prefix)
    {
        return text.size() >= prefix.size() && Utils::StringEqualNoCase(text.substr(0, prefix.size()), prefix);
    }

    template<class TStr>
    bool FinishedWithNoCaseImpl(const TStr& text, const TStr& suffix)
    {
        return text.size() >= suffix.size() &&
               Utils::StringEqualNoCase(text.substr(text.size() - suffix.size()), suffix);
    }

    // Every byte passes the classification (bytes as unsigned char values).
    bool AllBytes(const std::string& text, int (*test)(int))
    {
        return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
    }

    template<class TStr>
    void ClearLastCharIfImpl(TStr& text, typename TStr::value_type c)
    {
        if (!text.empty() && text.back() == c) text.pop_back();
    }

    template<class TStr>
    TStr CutStr(TStr text, std::size_t size, const TStr& ending)
    {
        if (text.size() <= size) return text;

        ESS_ASSERT(ending.size() < size);
        text.resize(size - ending.size());
        return text + ending;
    }

    template<class TStr>
    void PadStringImpl(const TStr& text, int width, bool left, char fill, TStr& out)
    {
        out = text;
        const int length = int(text.size());
        if (width <= length) return;

        const TStr padding(std::size_t(width - length), typename TStr::value_type(fill));
        out.insert(left ? 0 : out.size(), padding);
    }

    template<class TStr>
    TStr Padded(const TStr& text, int width, bool left, char fill)
    {
        TStr out;
        PadStringImpl(text, width, left, fill, out);
        return out;
    }
}

namespace Utils
{
    bool StringUpCase(const std::string& in, std::string& out)
    {
        ESS_ASSERT(in.size() == out.size());
        return ConvertAsciiCase(in, out, 'a', -32);
    }

    bool StringLowerCase(const std::string& in, std::string& out)
    {
        ESS_ASSERT(in.size() == out.size());
        return ConvertAsciiCase(in, out, 'A', +32);
    }

    std::string StringUpCase(const std::string& text, bool* ascii)
    {
        std::string res(text);
        const bool pure = StringUpCase(text, res);
        if (ascii != nullptr) *ascii = pure;
        return res;
    }

    std::string StringLowerCase(const std::string& text, bool* ascii)
    {
        std::string res(text);
        const bool pure = StringLowerCase(text, res);
        if (ascii != nullptr) *ascii = pure;
        return res;
    }

    std::wstring StringUpCase(const std::wstring& text)
    {
        std::wstring res(text);
        std::transform(res.begin(), res.end(), res.begin(), [](wchar_t c) { return wchar_t(std::towupper(wint_t(c))); });
        return res;
    }

    std::wstring StringLowerCase(const std::wstring& text)
    {
        std::wstring res(text);
        std::transform(res.begin(), res.end(), res.begin(), [](wchar_t c) { return wchar_t(std::towlower(wint_t(c))); });
        return res;
    }

    std::string TrimBlanks(const std::string& text) { return TrimBlanksImpl(text); }
    std::wstring TrimBlanks(const std::wstring& text) { return TrimBlanksImpl(text); }

    std::string TrimStr(const std::string& text) { return TrimStrImpl(text); }
    std::wstring TrimStr(const std::wstring& text) { return TrimStrImpl(text); }

    bool StringStartWith(const std::string& text, const std::string& prefix) { return StartWithImpl(text, prefix); }
    bool StringStartWith(const std::wstring& text, const std::wstring& prefix) { return StartWithImpl(text, prefix); }

    bool StringEqualNoCase(const std::string& a, const std::string& b) { return boost::algorithm::iequals(a, b, std::locale()); }
    bool StringEqualNoCase(const std::wstring& a, const std::wstring& b) { return boost::algorithm::iequals(a, b, std::locale()); }

    bool StringContainsNoCase(const std::string& text, const std::string& part)
    {
        return boost::algorithm::icontains(text, part, std::locale());
    }

    bool StringContainsNoCase(const std::wstring& text, const std::wstring& part)
    {
        return boost::algorithm::icontains(text, part, std::locale());
    }

    bool StartedWithNoCase(const std::string& text, const std::string& prefix) { return StartedWithNoCaseImpl(text, prefix); }
    bool StartedWithNoCase(const std::wstring& text, const std::wstring& prefix) { return StartedWithNoCaseImpl(text, prefix); }
    bool FinishedWithNoCase(const std::string& text, const std::string& suffix) { return FinishedWithNoCaseImpl(text, suffix); }
    bool FinishedWithNoCase(const std::wstring& text, const std::wstring& suffix) { return FinishedWithNoCaseImpl(text, suffix); }

    bool IsDigitsOnly(const std::string& text) { return AllBytes(text, std::isdigit); }
    bool IsAlphabeticOnly(const std::string& text) { return AllBytes(text, std::isalpha); }
    bool IsAlphanumericOnly(const std::string& text) { return AllBytes(text, std::isalnum); }

    std::string GetDigitsOnly(const std::string& text)
    {
        std::string res;
        std::copy_if(text.begin(), text.end(), std::back_inserter(res), IsAsciiDigit);
        return res;
    }

    std::wstring GetDigitsOnly(const std::wstring& text)
    {
        std::wstring res;
        std::copy_if(text.begin(), text.end(), std::back_inserter(res), [](wchar_t c) { return IsAsciiDigit(c & 0xFF); });
        return res;
    }

    void ClearLastCharIf(std::string& text, char c) { ClearLastCharIfImpl(text, c); }
    void ClearLastCharIf(std::wstring& text, wchar_t c) { ClearLastCharIfImpl(text, c); }

    std::wstring QuoteString(const std::wstring& text, std::wstring quote)
    {
        return quote + text + quote;
    }

    std::string CutString(std::string text, std::size_t size, const std::string& ending)
    {
        return CutStr(std::move(text), size, ending);
    }

    std::wstring CutString(std::wstring text, std::size_t size, const std::wstring& ending)
    {
        return CutStr(std::move(text), size, ending);
    }

    void PadString(const std::string& text, int width, bool left, char fill, std::string& out)
    {
        PadStringImpl(text, width, left, fill, out);
    }

    void PadString(const std::wstring& text, int width, bool left, char fill, std::wstring& out)
    {
        PadStringImpl(text, width, left, fill, out);
    }

    std::string PadLeft(const std::string& text, int width, char fill) { return Padded(text, width, true, fill); }
    std::wstring PadLeft(const std::wstring& text, int width, char fill) { return Padded(text, width, true, fill); }
    std::string PadRight(const std::string& text, int width, char fill) { return Padded(text, width, false, fill); }
    std::wstring PadRight(const std::wstring& text, int width, char fill) { return Padded(text, width, false, fill); }
}
