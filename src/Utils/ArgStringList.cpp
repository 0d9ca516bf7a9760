#include "Utils/ArgStringList.h"

#include "Utils/StringUtils.h"

namespace Utils
{
    ArgStringList::ArgStringList(int argc, char** argv)
    {
        for (int i = 0; i < argc; ++i)
        {
            push_back(argv[i]);
        }
    }

    std::vector<std::wstring> ArgStringList::ToLocale() const
    {
        std::vector<std::wstring> result;
        result.reserve(size());
        for (const std::string& arg : *this)
        {
            result.push_back(LocaleStringToUnicode(arg));
        }
        return result;
    }
}
