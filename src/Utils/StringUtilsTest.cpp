#include "Utils/TextSelfTests.h"

#include "Utils/StringUtils.h"
#include "Utils/StringUtilsTempl.h"

#include <deque>
#include <string>
#include <vector>

namespace Utils
{
    void RunStringCaseConvTest(CaseConvFn up, CaseConvFn lower)
    {
        // Named as the functions they stand for, so that the checks' texts
        // name those.
        const CaseConvFn StringUpCase = up;
        const CaseConvFn StringLowerCase = lower;
        bool ok = false;
        // The middle word is Cyrillic (this file is UTF-8): it stays as it is
        // and clears the ASCII flag.
        TUT_ASSERT(StringUpCase("~1@ DooM", &ok) == "~1@ DOOM");
        TUT_ASSERT(ok);
        TUT_ASSERT(StringUpCase("DooM папа Zzz", &ok) == "DOOM папа ZZZ");
        TUT_ASSERT(!ok);
        TUT_ASSERT(StringLowerCase("~1@ DooM", &ok) == "~1@ doom");
        TUT_ASSERT(ok);
        TUT_ASSERT(StringLowerCase("DooM папа Zzz", &ok) == "doom папа zzz");
        TUT_ASSERT(!ok);
    }

    void StringCaseConvTest()
    {
        RunStringCaseConvTest(&StringUpCase, &StringLowerCase);
    }

    void SplitTest()
    {
        using std::string;
        using std::wstring;
        {
            std::vector<string> result;
            TUT_ASSERT(Split(result, string("mother north "), string(" "), false) == 2);
            TUT_ASSERT(result.at(0) == "mother");
            TUT_ASSERT(result.at(1) == "north");
        }
        {
            std::deque<wstring> result;
            TUT_ASSERT(Split(result, wstring(L"<>mother<><>north<>"), wstring(L"<>"), true) == 5);
            TUT_ASSERT(result.at(0) == L"");
            TUT_ASSERT(result.at(1) == L"mother");
            TUT_ASSERT(result.at(2) == L"");
            TUT_ASSERT(result.at(3) == L"north");
            TUT_ASSERT(result.at(4) == L"");
        }
    }
}
