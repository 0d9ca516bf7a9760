#pragma once
// AppUtils::CreateRaiiWatchdog: a watchdog whose delay (in milliseconds) comes
// from a raw key of the process's configuration. When the watchdog runs out
// before it is destroyed, the process ends with "RaiiWatchdog, delay <ms> ms
// for parameter <key>".
//
// Call it on any thread once the configuration exists; the watchdog belongs
// to the caller.

#include "Utils/RaiiWatchdog.h"

#include <memory>
#include <string>

namespace AppUtils
{
    // Null when the configuration does not hold the key; a text that is no
    // int raises BadLexicalCast.
    std::unique_ptr<Utils::RaiiWatchdog> CreateRaiiWatchdog(const std::string& key);
}
