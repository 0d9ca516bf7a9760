/*
 * Decodes narrow text; every function here ends in the std::string overload, so the codec is
 * chosen in one place.
 */
#include "ZevLogV2/ZevLogStringV2.h"

#include "Utils/StringUtils.h"

namespace ZevLogV2
{
    std::wstring StringToWString(const std::string& text)
    {
        return Utils::LocaleStringToUnicode(text);
    }

    void AppendAsWString(const std::string& text, std::wstring& out)
    {
        out += StringToWString(text);
    }

    std::wstring StringToWString(const char* text)
    {
        // text must not be null, since std::string cannot be built from a null pointer.
        return StringToWString(std::string(text));
    }
}
