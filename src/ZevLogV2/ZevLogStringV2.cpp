#include "ZevLogV2/ZevLogStringV2.h"

#include "Utils/StringUtils.h"

#include <algorithm>

namespace ZevLogV2
{
    std::wstring StringToWString(const std::string& text)
    {
        std::wstring out;
        AppendAsWString(text, out);
        return out;
    }

    void AppendAsWString(const std::string& text, std::wstring& out)
    {
        // Every locale codec maps ASCII to itself; skip the codec for it.
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) out.append(text.begin(), text.end());
        else out += Utils::LocaleStringToUnicode(text);
    }

    std::wstring StringToWString(const char* text)
    {
        return StringToWString(std::string(text));
    }
}
