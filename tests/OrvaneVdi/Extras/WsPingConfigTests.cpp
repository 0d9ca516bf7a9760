// The ping test's limits from "WsPingJson": keys over the defaults, and every
// value outside the ranges (or of the wrong kind) refused in favour of all
// four defaults.

#include "OrvaneVdi/Extras/WsPingConfig.h"

#include <gtest/gtest.h>

TEST(WsPingConfig, KeysOverTheDefaultsOrAllDefaults)
{
    struct Case
    {
        std::string text;
        std::int32_t cntMin, cntMax, lenMin, lenMax;
    };
    const std::vector<Case> cases = {
        {"", 1, 5, 10, 300},
        {R"({"cntMin": 3})", 3, 5, 10, 300},
        {R"({"cntMin": 2, "cntMax": 8, "lenMin": 0, "lenMax": 1048576})", 2, 8, 0, 1048576},
        {R"({"cntMin": 0, "cntMax": 0})", 0, 0, 10, 300},
        {"not json", 1, 5, 10, 300},
        {R"({"cntMin": 6})", 1, 5, 10, 300},
        {R"({"lenMin": 400, "lenMax": 300})", 1, 5, 10, 300},
        {R"({"cntMin": -1})", 1, 5, 10, 300},
        {R"({"cntMax": 1099511627776})", 1, 5, 10, 300},
        {R"({"cntMax": 1001})", 1, 5, 10, 300},
        {R"({"lenMax": 1048577})", 1, 5, 10, 300},
        {R"({"cntMin": 2.0})", 1, 5, 10, 300},
        {R"({"cntMin": "2"})", 1, 5, 10, 300},
        {R"([1, 2])", 1, 5, 10, 300},
        {R"({"cntMin": 2, "lenMax": "x"})", 1, 5, 10, 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const OrvaneVdi::Extras::WsPingCfg cfg = OrvaneVdi::Extras::WsPing::ParseConfig(c.text);
        EXPECT_EQ(cfg.cntMin, c.cntMin);
        EXPECT_EQ(cfg.cntMax, c.cntMax);
        EXPECT_EQ(cfg.lenMin, c.lenMin);
        EXPECT_EQ(cfg.lenMax, c.lenMax);
    }
}
