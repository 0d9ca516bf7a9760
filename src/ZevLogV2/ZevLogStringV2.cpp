#include "ZevLogV2/ZevLogStringV2.h"

#include "Utils/StringUtils.h"

#include <algorithm>

namespace ZevLogV2
{
    std::wstring StringToWString(const std::string& text)
    {
        // Every locale codec maps ASCII to itself; skip the codec for it.
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return ascii ? Utils::WidenBytes(text) : Utils::LocaleStringToUnicode(text);
    }

    std::wstring StringToWString(const char* text)
    {
        return StringToWString(std::string(text));
    }
}
