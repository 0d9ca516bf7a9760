/*
 * Narrow text is widened and passed to the wide overload, so both kinds reach std::wcout; the
 * locale getters ask the streams anew on each call.
 */
#include "Utils/FmtOutput.h"

#include "Utils/StringUtils.h"

#include <iostream>

namespace Utils
{
    void FmtCout::Output(const std::string& text)
    {
        Output(LocaleStringToUnicode(text));
    }

    void FmtCout::Output(const std::wstring& text)
    {
        std::wcout << text << std::endl;
    }

    template<>
    std::locale GetLocale<char>()
    {
        return std::cout.getloc();
    }

    template<>
    std::locale GetLocale<wchar_t>()
    {
        return std::wcout.getloc();
    }
}
