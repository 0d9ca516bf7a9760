#pragma once
// The limits of the WebSocket ping test's bursts, read once per process from
// the raw configuration key "WsPingJson", a JSON object such as
// {"cntMin": 2, "cntMax": 8}; keys that are absent keep their defaults
// (1, 5, 10, 300). The values must be integers with 0 <= cntMin <= cntMax
// <= 1000 and 0 <= lenMin <= lenMax <= 1048576: otherwise one warning on the
// node "WsPingTest" and all four defaults. Text that is not JSON gives the
// defaults silently. The answer is kept for the process either way.
//
// Any thread (one-time initialisation); the configuration must exist.

#include <cstdint>
#include <string>

namespace OrvaneVdi::Extras
{
    struct WsPingCfg
    {
        std::int32_t cntMin = 1;
        std::int32_t cntMax = 5;
        std::int32_t lenMin = 10;
        std::int32_t lenMax = 300;
    };

    WsPingCfg GetConfig();

    namespace WsPing
    {
        // The text as the configuration gives it; empty: the defaults.
        // Warns on the node "WsPingTest" when it refuses the values.
        WsPingCfg ParseConfig(const std::string& text);
    }
}
