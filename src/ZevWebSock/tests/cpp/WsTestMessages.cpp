/*
 * Builds a test message from a generator made afresh in each call, so the order of the draws is
 * part of the result.
 */
#include "ZevWebSock/tests/cpp/WsTestMessages.h"

#include "Utils/Random.h"
#include "Utils/StringUtils.h"

#include <cstdint>

namespace ZevWebSock::tests
{
    WsData GetWsDataForPkgIndex(int index, unsigned minLen, unsigned maxLen)
    {
        // The cast makes the multiplication wrap instead of overflowing int; index 2 gives seed
        // 23.
        Utils::Random random(static_cast<std::uint32_t>(index) * 3u + 17u);
        const bool binary = (random.Next(0xFFFFFFFFu) & 1u) != 0;
        const unsigned length = minLen + random.Next(maxLen - minLen + 1);
        const std::string chars = random.RandomString(static_cast<int>(length));
        if (binary)
        {
            return WsData(Utils::ByteArray(chars.data(), chars.size()));
        }
        return WsData(Utils::LocaleStringToUnicode(chars));
    }
}
