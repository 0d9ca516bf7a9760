// The processor name read from a cpuinfo listing.

#include "Platform/PlatformHardware.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

TEST(OsHardware, ProcessorNameFromCpuInfo)
{
    struct Case
    {
        const char* label;
        const char* listing;
        // Wide, while the listing is bytes: the UTF-8 pair C2 B5 has to arrive as the single
        // character U+00B5.
        std::wstring expected;
    };
    // In the last row the letter after \xB5 must not be a hex digit, or the escape would swallow
    // it.
    const std::vector<Case> cases = {
        {"one processor", "processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU\nflags\t: fpu\n",
         L"Intel(R) Xeon(R) CPU"},
        {"the last processor wins", "model name : First\nmodel name : Second\n", L"Second"},
        {"a name with ':' does not count", "model name : AMD: Ryzen\n", L""},
        {"adjacent ':' count as one", "model name :: Packed\n", L"Packed"},
        {"no model name", "processor : 0\nvendor_id : GenuineIntel\n", L""},
        {"empty listing", "", L""},
        {"UTF-8 name", "model name : \xC2\xB5P\n", L"\u00B5P"},
    };
    for (const Case& c : cases)
    {
        std::istringstream listing(c.listing);
        // EXPECT rather than ASSERT, so a failing row prints its label and the remaining rows
        // still run.
        EXPECT_EQ(Platform::ProcessorNameFromCpuInfo(listing), c.expected) << c.label;
    }
    // Independent of the table: fails once item3 holds any other text.
    EXPECT_EQ(Platform::GetHardwareInformation().item3, L"not implemented");
}
