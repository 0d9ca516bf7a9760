/*
 * Each map entry's replacement works on the text left by the entries before it, so the result
 * depends on key order.
 */
#include "Utils/SubstituteStrings.h"

namespace Utils
{
    std::wstring SubstituteOneString(const std::wstring& text, const std::wstring& from, const std::wstring& to)
    {
        // An empty search text matches at every position, so the loop below would never end.
        if (from.empty()) return text;

        std::wstring result = text;
        std::size_t pos = 0;
        while ((pos = result.find(from, pos)) != std::wstring::npos)
        {
            result.replace(pos, from.size(), to);
            // Stepping over the inserted text guarantees progress: with from "a" and to "aa", "a"
            // becomes "aa" and pos 2 is the end.
            pos += to.size();
        }
        return result;
    }

    std::wstring SubstituteStrings(const std::wstring& text, const std::map<std::wstring, std::wstring>& substitutions,
                                   const SubstTrFn& tr)
    {
        std::wstring result = text;
        for (const auto& [key, value] : substitutions)
        {
            std::wstring replacement = value;
            if (tr)
            {
                const std::wstring translated = tr(value);
                if (!translated.empty()) replacement = translated;
            }
            result = SubstituteOneString(result, key, replacement);
        }
        return result;
    }
}
