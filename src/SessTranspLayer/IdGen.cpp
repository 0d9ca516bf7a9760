/*
 * Draws ids from one lazily seeded generator that callers on different threads share. Both
 * functions take g_mutex before they call Generator(), which does not lock by itself.
 */
#include "SessTranspLayer/IdGen.h"

#include "Platform/PlatformTime.h"
#include "Utils/Random.h"

#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace SessTranspLayer
{
    namespace
    {
        std::optional<Utils::Random> g_rnd;
        QMutex g_mutex;

        constexpr unsigned int c_range = 0xFFFFFFFFu;

        Utils::Random& Generator()
        {
            if (!g_rnd)
            {
                g_rnd.emplace(static_cast<unsigned int>(Platform::GetSystemTickCount()));
            }
            return *g_rnd;
        }
    }

    SrcId IdGen::GenSrcId()
    {
        QMutexLocker lock(&g_mutex);
        const SrcId a = Generator().Next(c_range);
        const SrcId b = Generator().Next(c_range);
        // Each factor lies in 1 to 2^32 - 1, so the product is at least 1 and at most 2^64 - 2^33
        // + 1, which fits 64 unsigned bits.
        return (a + 1) * (b + 1);
    }

    std::uint32_t IdGen::GenSessionId()
    {
        QMutexLocker lock(&g_mutex);
        return Generator().Next(c_range) + 1;
    }
}
