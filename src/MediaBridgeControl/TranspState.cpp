/*
 * Joins state name and text: FatalError with "Can't listen" gives "FatalError Can't listen", while
 * equal ones appear once.
 */
#include "MediaBridgeControl/TranspState.h"

#include "Utils/StringUtils.h"

namespace MediaBridgeControl
{
    std::wstring MbcTranspState::ToString() const
    {
        std::wstring res = Utils::LocaleStringToUnicode(state.ToString());
        if (!text.empty() && text != res)
        {
            res += L" " + text;
        }
        return res;
    }
}
