/*
 * Turns a configured text into a running watchdog: the raw value is read by key, converted to int
 * milliseconds, and captured together with the key for the halt message.
 */
#include "AppUtils/AppRaiiWatchdog.h"

#include "AppUtils/AppConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastV2.h"

#include <fmt/format.h>

namespace AppUtils
{
    std::unique_ptr<Utils::RaiiWatchdog> CreateRaiiWatchdog(const std::string& key)
    {
        const auto text = AppConfigInstance().GetRawValue(key);
        if (!text) return nullptr;

        const int delayMs = LexicalCast<int>(*text);
        return std::make_unique<Utils::RaiiWatchdog>(delayMs, [delayMs, key]
        {
            ESS_HALT(ESS::ToWide(fmt::format("RaiiWatchdog, delay {} ms for parameter {}", delayMs, key)));
        });
    }
}
