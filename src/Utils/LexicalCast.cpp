/*
 * Widens narrow text for cast-failure messages and joins the parts into one wide message: the type
 * names and the reason arrive narrow and go through ToWStr, while the value is already wide.
 */
#include "Utils/LexicalCast.h"

#include <fmt/xchar.h>

std::wstring LexCastHelpers::ToWStr(const std::string& text)
{
    std::wstring res;
    res.reserve(text.size());
    for (char c : text)
        res.push_back(wchar_t(static_cast<signed char>(c)));
    return res;
}

std::wstring LexCastHelpers::ToWStr(const std::wstring& text)
{
    return text;
}

std::wstring LexCastHelpers::MakeMsg(const std::string& reason, const std::wstring& value,
                                     const std::string& srcTypeName, const std::string& dstTypeName)
{
    return fmt::format(L"Can't cast '{}' -> '{}', value '{}': {}",
                       ToWStr(srcTypeName), ToWStr(dstTypeName), value, ToWStr(reason));
}
