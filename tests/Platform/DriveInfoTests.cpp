// Drive texts with their size prefixes, and the type texts.

#include "Platform/DriveInfo.h"
#include "Utils/QtHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Checks how a byte count becomes a short text: PrefixFormat divides by the base until a prefix
// fits and fills a pattern with number and prefix, and DriveInfo::ToString uses such texts for its
// three sizes.
TEST(OsDriveInfo, SizesCarryBinaryPrefixes)
{
    struct Case
    {
        long value;
        int base;
        int decimals;
        const char* pattern;
        const char* expected;
    };
    // Values below the base have no prefix or decimals. The prefix is chosen before rounding:
    // 1048575 / 1024 = 1023.999 stays in K and prints as 1024.0K. P is the largest prefix, hence
    // 2048.0P.
    const std::vector<Case> cases = {
        {0, 1024, 1, "%1%2", "0"},
        {-5, 1024, 1, "%1%2", "-5"},
        {512, 1024, 1, "%1%2", "512"},
        {1023, 1024, 1, "%1%2", "1023"},
        {1024, 1024, 2, "%1 %2B", "1.00 KB"},
        {1536, 1024, 1, "%1%2", "1.5K"},
        {1048575, 1024, 1, "%1%2", "1024.0K"},
        {1048576, 1024, 1, "%1%2", "1.0M"},
        {1073741824L * 3, 1024, 1, "%1%2", "3.0G"},
        {1099511627776L, 1024, 1, "%1%2", "1.0T"},
        {1125899906842624L, 1024, 1, "%1%2", "1.0P"},
        {1125899906842624L * 2048, 1024, 1, "%1%2", "2048.0P"},
        {2500, 1000, 2, "%1%2", "2.50K"},
        {999999, 1000, 2, "%2/%1", "K/1000.00"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Utils::PrefixFormat(c.value, c.base, c.decimals, QString::fromLatin1(c.pattern)).toStdString(),
                  c.expected)
            << c.value << " base " << c.base;
    }

    Platform::DriveInfo drive;
    drive.name = L"/dev/sda1";
    drive.type = Platform::DriveInfo::Fixed;
    // The ull suffix makes the product 64-bit; 100 GiB would overflow int.
    drive.totalSpace = 1024ull * 1024 * 1024 * 100;
    drive.freeSpace = 1536;
    drive.availableSpace = 512;
    EXPECT_EQ(drive.ToString(), L"Drive /dev/sda1 Fixed, total space: 100.0G, free space: 1.5K, available: 512");
}

TEST(OsDriveInfo, TypeTexts)
{
    // 3 combines the values of Removable and Fixed, yet reads as Unknown: only exact values have a
    // text.
    const std::vector<std::pair<int, std::wstring>> cases = {
        {1, L"Removable"}, {2, L"Fixed"}, {4, L"Remote"}, {8, L"CD-Rom"}, {16, L"RAM"}, {3, L"Unknown"}, {0, L"Unknown"},
    };
    for (const auto& [type, text] : cases)
    {
        EXPECT_EQ(Platform::DriveInfo::TypeToString(Platform::DriveInfo::Type(type)), text) << type;
    }
}
