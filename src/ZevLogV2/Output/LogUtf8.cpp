#include "ZevLogV2/Output/LogUtf8.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace
{
    constexpr std::uint32_t c_byteOrderMark = 0xFEFF;

    bool IsScalarValue(std::uint32_t c)
    {
        return c < 0xD800 || (c >= 0xE000 && c <= 0x10FFFF);
    }

    // Every element a scalar value and no leading U+FEFF: the cases where
    // the encoding below is the standard one and equals Qt's.
    bool IsPlain(const std::wstring& text)
    {
        if (!text.empty() && std::uint32_t(text.front()) == c_byteOrderMark) return false;
        for (const wchar_t c : text)
        {
            if (!IsScalarValue(std::uint32_t(c))) return false;
        }
        return true;
    }
}

namespace ZevLogV2
{
    void AppendUtf8(const std::wstring& text, std::string& out)
    {
        if (!IsPlain(text))
        {
            // Rare: Qt's own handling of what is no character. Both calls are
            // plain functions over the text, with no shared state.
            const QByteArray bytes = QString::fromStdWString(text).toUtf8();
            out.append(bytes.constData(), std::size_t(bytes.size()));
            return;
        }

        out.reserve(out.size() + text.size());
        for (const wchar_t wc : text)
        {
            const auto c = std::uint32_t(wc);
            if (c < 0x80)
            {
                out.push_back(char(c));
            }
            else if (c < 0x800)
            {
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
            else if (c < 0x10000)
            {
                out.push_back(char(0xE0 | (c >> 12)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
            else
            {
                out.push_back(char(0xF0 | (c >> 18)));
                out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
        }
    }
}
