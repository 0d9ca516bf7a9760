#pragma once
// OrvaneVdi::Extras::BenchParams: the echo benchmark's parameters, and their
// reader ParseBenchParams for the text of the configuration key
// "VmwareTranspBench": items "key=value" separated by ";", with the keys
// "sending" (a bool: this side sends, else it only echoes), "durationSec"
// (1..1296000) and "packSizeBytes" (4..1048576); a missing key keeps its
// default, other keys are ignored.
//
// A text the option reader refuses (an item without "=", a key given twice),
// a value that does not convert, or a number out of range gives the
// defaults {false, 10, 4096} whole, with one warning on the root log node;
// the warning's text also goes to *warning when given.
//
// Plain values and a stateless function; any thread.

#include <string>

namespace OrvaneVdi::Extras
{
    struct BenchParams
    {
        bool sending = false;
        int durationSec = 10;
        int packSizeBytes = 4096;

        bool operator==(const BenchParams& other) const = default;
    };

    BenchParams ParseBenchParams(const std::string& text, std::string* warning = nullptr);
}
