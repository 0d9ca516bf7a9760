/*
 * Writes configuration values as text; the wide-string overload narrows its value and hands it to
 * the narrow one, which adds the quotes.
 */
#include "AppUtils/AppCfgConv.h"

#include "Platform/PlatformShared.h"

namespace AppUtils::AppCfgConv
{
    namespace
    {
        const char c_quote = '"';
    }

    std::string ToString(const std::string& value)
    {
        return c_quote + value + c_quote;
    }

    std::string ToString(const std::wstring& value)
    {
        return ToString(Platform::PlatformShared::ToString(value));
    }

    std::string ToString(const StringMap& value)
    {
        std::string text(1, c_quote);
        for (const auto& [key, item] : value)
        {
            // The last pair gets its "; " too; an empty map gives just the two quotes.
            text += key + " = " + item + "; ";
        }
        return text + c_quote;
    }

    std::string ToString(bool value)
    {
        return value ? "1" : "0";
    }
}
