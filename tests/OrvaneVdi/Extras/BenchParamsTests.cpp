// The echo benchmark's parameter text: the keys it reads, what it ignores,
// and every text it refuses (the defaults whole, with one warning naming why).

#include "OrvaneVdi/Extras/BenchParams.h"

#include <gtest/gtest.h>

namespace
{
    using OrvaneVdi::Extras::BenchParams;
    using OrvaneVdi::Extras::ParseBenchParams;
}

// Each row runs through the parser alone. Refusal is all or nothing: "sending=1;durationSec=0"
// must give back the defaults, so the valid sending=1 is dropped too.
TEST(BenchParamsTests, ReadsTheKeysAndRefusesWhatItCannotUse)
{
    struct Case
    {
        std::string text;
        BenchParams params;
        std::string warning;  // a part of the warning; empty: none
    };
    // Refused rows follow this object when a default changes, but the accepted rows that leave
    // keys out spell the defaults as numbers (false, 10, 4096) and need editing by hand.
    const BenchParams defaults;
    // The range rows sit on both limits and one step past them. 4294967297 is 2^32 + 1: cut to 32
    // bits it would become 1, a valid duration, so it must fail as a conversion.
    const std::vector<Case> cases = {
        {"", defaults, ""},
        {"sending=1; durationSec=30", {true, 30, 4096}, ""},
        {"packSizeBytes = 1000", {false, 10, 1000}, ""},
        {" ; sending=true;;durationSec=1;packSizeBytes=4;other=x;", {true, 1, 4}, ""},
        {"sending=False;durationSec=1296000;packSizeBytes=1048576", {false, 1296000, 1048576}, ""},
        {"sending=1;durationSec", defaults, "Can't find '=' in durationSec"},
        {"sending=1;sending=0", defaults, "Duplicate key 'sending'"},
        {"sending=yes", defaults, "value 'yes' of 'sending' does not convert"},
        {"durationSec=abc", defaults, "value 'abc' of 'durationSec' does not convert"},
        {"durationSec=4294967297", defaults, "value '4294967297' of 'durationSec' does not convert"},
        {"sending=1;durationSec=0", defaults, "durationSec 0 is outside 1..1296000"},
        {"durationSec=1296001", defaults, "durationSec 1296001 is outside 1..1296000"},
        {"packSizeBytes=3", defaults, "packSizeBytes 3 is outside 4..1048576"},
        {"packSizeBytes=1048577", defaults, "packSizeBytes 1048577 is outside 4..1048576"},
        {"packSizeBytes=-8", defaults, "packSizeBytes -8 is outside 4..1048576"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Fresh for each row, so an earlier row's warning cannot satisfy or fail this one.
        std::string warning;
        EXPECT_EQ(ParseBenchParams(c.text, &warning), c.params);
        if (c.warning.empty())
        {
            EXPECT_EQ(warning, "");
        }
        else
        {
            // The prefix must quote the whole text, the reason is searched for separately.
            EXPECT_NE(warning.find("VmwareTranspBench '" + c.text + "' refused, the defaults are used: "),
                      std::string::npos)
                << warning;
            EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        }
    }
}
