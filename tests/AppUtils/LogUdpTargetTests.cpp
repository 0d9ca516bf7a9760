// The UDP log receiver that the option LogToUdp names, and the texts that
// name none (refused instead of reaching the socket layer).

#include "AppUtils/LogUdpTarget.h"

#include <gtest/gtest.h>

#include <string>

// Runs each text through ParseLogUdpTarget and compares the parts of the target it returns, or
// expects no target at all.
TEST(LogUdpTarget, ParsesTheOption)
{
    // The last colon parts host and port, so "::1:5140" gives the host "::1". A port is digits
    // only, from 0 to 65535, and seven digits are refused even when their value is 1. Only the
    // exact, lower-case ";off" disables the target; other text after the semicolon leaves it
    // enabled.
    const struct
    {
        std::string text;
        bool valid;
        std::string host;
        unsigned port;
        bool enabled;
    } cases[] = {
        {"127.0.0.1:5140", true, "127.0.0.1", 5140, true},
        {"logs.example:0", true, "logs.example", 0, true},
        {"::1:5140", true, "::1", 5140, true},
        {"h:65535", true, "h", 65535, true},
        {"h:5140;off", true, "h", 5140, false},
        {"h:5140;OFF", true, "h", 5140, true},
        {"h:5140;x", true, "h", 5140, true},
        {"h:5140;", true, "h", 5140, true},
        {"host", false, "", 0, true},
        {":5140", false, "", 0, true},
        {"h:", false, "", 0, true},
        {"h:99999", false, "", 0, true},
        {"h:65536", false, "", 0, true},
        {"h:-1", false, "", 0, true},
        {"h:+1", false, "", 0, true},
        {"h: 1", false, "", 0, true},
        {"h:0000001", false, "", 0, true},
        {";off", false, "", 0, true},
        {"", false, "", 0, true},
    };
    for (const auto& c : cases)
    {
        const auto target = AppUtils::ParseLogUdpTarget(c.text);
        ASSERT_EQ(bool(target), c.valid) << c.text;
        // Rows without a target end here, so their host, port and enabled columns are never
        // compared.
        if (!target) continue;
        EXPECT_EQ(target->host, c.host) << c.text;
        EXPECT_EQ(target->port, c.port) << c.text;
        EXPECT_EQ(target->enabled, c.enabled) << c.text;
    }
}
