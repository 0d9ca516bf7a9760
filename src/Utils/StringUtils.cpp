#include "Utils/StringUtils.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastV2.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <QString>
#include <QTextCodec>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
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

    bool IsScalarValue(wchar_t c)
    {
        const auto u = std::uint32_t(c);
        return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
    }

    // The text as UTF-16. Elements that are no Unicode scalar value become
    // U+FFFD, so that no encoder downstream meets a broken surrogate.
    QString ToQString(const std::wstring& text)
    {
        const int length = QtLength(text.size());
        if (std::all_of(text.begin(), text.end(), IsScalarValue))
            return QString::fromUcs4(reinterpret_cast<const uint*>(text.data()), length);

        std::vector<uint> clean(text.size());
        std::transform(text.begin(), text.end(), clean.begin(),
                       [](wchar_t c) { return IsScalarValue(c) ? uint(c) : uint(0xFFFD); });
        return QString::fromUcs4(clean.data(), length);
    }

    // The locale's codec. Its absence is fatal; the assertion text is given
    // wide, because widening a narrow text would need this very codec.
    QTextCodec& LocaleCodec()
    {
        QTextCodec* pC = QTextCodec::codecForLocale();
        if (pC == nullptr)
        {
            ESS_HALT(L"pC != 0");
            std::abort();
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

    bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}

namespace Utils
{
    std::wstring Utf8ToWstring(const std::string& text)
    {
        return QString::fromUtf8(text.data(), QtLength(text.size())).toStdWString();
    }

    std::string WstringToUtf8(const std::wstring& text)
    {
        return ToQString(text).toStdString();
    }

    std::wstring LocaleStringToUnicode(const std::string& text)
    {
        return LocaleCodec().toUnicode(text.data(), QtLength(text.size())).toStdWString();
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
        const std::string trimmed = boost::algorithm::trim_copy_if(text, boost::algorithm::is_space(std::locale()));
        if (trimmed.empty()) return 0.0;

        const auto sep = std::find_if_not(trimmed.begin(), trimmed.end(), IsDigit);
        if (sep == trimmed.end()) return LexicalCast<double>(trimmed, boost::optional<double>());

        const auto next = std::find_if(sep + 1, trimmed.end(), IsDigit);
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
