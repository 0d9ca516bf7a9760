/*
 * Looks a text up in a fixed word table; the narrow and the wide overload share one template, so
 * both accept the same words.
 */
#include "Utils/BoolFromStr.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
    struct BoolWord
    {
        const char* text;
        bool value;
    };

    // In the order of comparison; the first equal word decides.
    const BoolWord g_words[] =
    {
        {"0", false}, {"F", false}, {"FALSE", false}, {"f", false}, {"false", false}, {"False", false},
        {"1", true},  {"T", true},  {"TRUE", true},   {"t", true},  {"true", true},   {"True", true},
    };
}

namespace Utils
{
    namespace details
    {
        template<class TStr>
        boost::optional<bool> BoolFromStrImpl(const TStr& text)
        {
            for (const BoolWord& word : g_words)
            {
                const char* end = word.text + std::strlen(word.text);
                // The four-iterator form also compares lengths, so "T" does not match "TRUE" and
                // an empty text matches nothing. The table's char is converted to the text's type,
                // not the reverse, which could cut a wide character down to a matching narrow one.
                if (std::equal(text.begin(), text.end(), word.text, end,
                               [](auto a, char b) { return a == static_cast<decltype(a)>(b); }))
                    return word.value;
            }
            return boost::none;
        }
    }

    boost::optional<bool> BoolFromStr(const std::string& text)
    {
        return details::BoolFromStrImpl(text);
    }

    boost::optional<bool> BoolFromStr(const std::wstring& text)
    {
        return details::BoolFromStrImpl(text);
    }
}
