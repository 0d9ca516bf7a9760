#include "Utils/StringCUtils.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>
#include <string>

namespace
{
    // strncpy semantics over both character types: at most n characters are
    // copied and a shorter source is padded with NULs up to n cells.
    // buffSize is at least 1.
    template<class Ch>
    bool CopyImpl(Ch* dst, const Ch* src, std::size_t buffSize)
    {
        if (buffSize == 1)
        {
            dst[0] = Ch(0);
            return false;
        }

        const std::size_t limit = buffSize - 1;
        const std::size_t length = std::char_traits<Ch>::length(src);
        const std::size_t copied = std::min(length, limit);
        std::char_traits<Ch>::copy(dst, src, copied);
        std::fill(dst + copied, dst + limit, Ch(0));
        if (length < limit) return true;

        dst[buffSize - 2] = Ch(0);
        return false;
    }
}

namespace Utils
{
    bool CopyStringToBuffer(char* dst, const char* src, std::size_t buffSize)
    {
        ESS_ASSERT(buffSize >= 1);
        return CopyImpl(dst, src, buffSize);
    }

    bool CopyStringToBuffer(wchar_t* dst, const wchar_t* src, std::size_t buffSize)
    {
        ESS_ASSERT(buffSize >= 1);
        return CopyImpl(dst, src, buffSize);
    }
}
