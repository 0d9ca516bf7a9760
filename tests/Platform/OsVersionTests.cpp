// Platform::OsVersion: reading uname's fields (Linux and the Dell ThinOS thin
// client), the process-wide description and its test override, and the
// processor architecture texts.

#include "Platform/OsVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Builds the structure uname would fill, so that other systems can be described without
    // running on them.
    utsname MakeUtsname(const char* sysname, const char* nodename, const char* release, const char* version,
                        const char* machine)
    {
        // All bytes start at zero and each copy stops one byte short of the field's size, so every
        // field stays terminated even when a long text is cut.
        utsname name = {};
        std::strncpy(name.sysname, sysname, sizeof(name.sysname) - 1);
        std::strncpy(name.nodename, nodename, sizeof(name.nodename) - 1);
        std::strncpy(name.release, release, sizeof(name.release) - 1);
        std::strncpy(name.version, version, sizeof(name.version) - 1);
        std::strncpy(name.machine, machine, sizeof(name.machine) - 1);
        return name;
    }

    std::wstring Wide(const char* text)
    {
        // Widens byte by byte without decoding UTF-8, which is correct for ASCII texts.
        return std::wstring(text, text + std::strlen(text));
    }
}

// A thin client is recognised in three ways: the whole system name, a prefix of the version or a
// prefix of the node name. Each rule has a near miss beside it: "DellThinOSx" is not the whole
// name, "thinclient" differs in case, and "#1 DellThinOS" has the name in the wrong place. All
// three stay Linux.
TEST(OsVersion, ReadsKindAndArchitectureFromUname)
{
    struct Case
    {
        const char* label;
        const char* sysname;
        const char* nodename;
        const char* version;
        const char* machine;
        int type;
        int cpuArch;
        bool is64Bit;
    };
    const int linuxType = Platform::OsVersionInfo::TypeLinux;
    const int thin = Platform::OsVersionInfo::TypeDellThinOs;
    const std::vector<Case> cases = {
        {"x86-64 Linux", "Linux", "build-host", "#1 SMP Debian", "x86_64", linuxType, Platform::CpuArch::Ia64, true},
        {"amd64 machine name", "Linux", "host", "#1 SMP", "amd64", linuxType, Platform::CpuArch::Amd64, true},
        {"32-bit x86", "Linux", "host", "#1 SMP", "x86", linuxType, Platform::CpuArch::I386, false},
        {"unknown machine", "Linux", "host", "#1 SMP", "aarch64", linuxType, Platform::CpuArch::Unknown, false},
        {"thin client by system name", "DellThinOS", "host", "#1", "x86_64", thin, Platform::CpuArch::Ia64, true},
        {"thin client by version prefix", "Linux", "host", "DellThinOS 9.1", "x86_64", thin, Platform::CpuArch::Ia64,
         true},
        {"thin client by node name prefix", "Linux", "ThinClient-42", "#1 SMP", "x86_64", thin,
         Platform::CpuArch::Ia64, true},
        {"system name must match whole", "DellThinOSx", "host", "#1", "x86_64", linuxType, Platform::CpuArch::Ia64, true},
        {"node name prefix is case-sensitive", "Linux", "thinclient", "#1", "x86_64", linuxType, Platform::CpuArch::Ia64,
         true},
        {"prefix only at the start of the version", "Linux", "host", "#1 DellThinOS", "x86_64", linuxType,
         Platform::CpuArch::Ia64, true},
    };
    for (const Case& c : cases)
    {
        // The release is the same for every case because it plays no part in telling the systems
        // apart.
        const Platform::OsVersionInfo info =
            Platform::ReadOsVersion(MakeUtsname(c.sysname, c.nodename, "6.1.0-18-amd64", c.version, c.machine));
        EXPECT_EQ(info.type, c.type) << c.label;
        EXPECT_EQ(int(info.cpuArch), c.cpuArch) << c.label;
        EXPECT_EQ(info.is64Bit, c.is64Bit) << c.label;
        // The description is taken from uname's version field, not from its release.
        EXPECT_EQ(info.description, Wide(c.version)) << c.label;
        EXPECT_EQ(info.release, L"6.1.0-18-amd64") << c.label;
        EXPECT_EQ(info.host, Wide(c.nodename)) << c.label;
        // The release text is kept but not parsed: "6.1.0-18-amd64" still leaves both version
        // numbers at 0.
        EXPECT_EQ(info.majorVersion, 0u) << c.label;
        EXPECT_EQ(info.minorVersion, 0u) << c.label;
        EXPECT_TRUE(info.textExtra1.empty() && info.textExtra2.empty()) << c.label;
    }
}

// Expectations come from a direct uname call, so the test holds on whatever machine it runs.
TEST(OsVersion, DescribesThisMachine)
{
    utsname name = {};
    // The fields are used below, so there is no point in going on if uname fails.
    ASSERT_EQ(uname(&name), 0);

    const Platform::OsVersion version;
    EXPECT_EQ(version.description, Wide(name.version));
    EXPECT_EQ(version.release, Wide(name.release));
    EXPECT_EQ(version.host, Wide(name.nodename));
    EXPECT_EQ(version.VersionString(), L"0.0");
    EXPECT_FALSE(Platform::OsVersion::IsOSWin());
    EXPECT_FALSE(Platform::OsVersion::IsOSX());
    // Whichever machine runs this, exactly one of the two kinds has to hold.
    EXPECT_EQ(Platform::OsVersion::IsOSLinux(), !Platform::OsVersion::IsOSDellThin());
    // Other processors are left out here; the table above covers them with made-up names.
    if (std::string(name.machine) == "x86_64")
    {
        EXPECT_EQ(version.cpuArch.ToString(), L"IA64");
        EXPECT_TRUE(version.is64Bit);
    }
}

// A description that no uname data has reached has to be usable as it is, with placeholder texts
// instead of empty ones.
TEST(OsVersion, StartValuesStandWhenUnameIsMissing)
{
    const Platform::OsVersionInfo info;
    EXPECT_EQ(info.type, Platform::OsVersionInfo::TypeLinux);
    EXPECT_EQ(info.description, L"Unsupported version");
    EXPECT_EQ(info.release, L"Unk");
    EXPECT_TRUE(info.is64Bit);
    EXPECT_EQ(info.cpuArch.ToString(), L"Unknown(0)");
}

// Overrides nest like scopes: the innermost one alive is in force, and its end brings back the one
// around it, not the real system.
TEST(OsVersion, OverrideStandsInForTheSystemWhileItLives)
{
    // Read before any override exists, so the last check can tell that the real system is back.
    const std::wstring realDescription = Platform::OsVersion().description;

    Platform::OsVersionInfo thin =
        Platform::ReadOsVersion(MakeUtsname("Linux", "ThinClient7", "5.4", "thin kernel", "x86_64"));
    // Set by hand because reading uname data leaves them at 0; they give "9.12" below.
    thin.majorVersion = 9;
    thin.minorVersion = 12;
    {
        // The override needs a name: an unnamed temporary would end at the semicolon, before the
        // checks run.
        const Platform::OsVersionOverride thinScope(thin);
        EXPECT_TRUE(Platform::OsVersion::IsOSDellThin());
        EXPECT_FALSE(Platform::OsVersion::IsOSLinux());
        // A description built now takes its values from the override, just as the static queries
        // do.
        EXPECT_EQ(Platform::OsVersion().host, L"ThinClient7");
        EXPECT_EQ(Platform::OsVersion().VersionString(), L"9.12");
        {
            const Platform::OsVersionOverride linuxScope(
                Platform::ReadOsVersion(MakeUtsname("Linux", "pc", "5.4", "plain kernel", "x86_64")));
            EXPECT_TRUE(Platform::OsVersion::IsOSLinux());
            EXPECT_EQ(Platform::OsVersion().description, L"plain kernel");
        }
        // Only the inner scope has ended, so the thin client is in force again.
        EXPECT_TRUE(Platform::OsVersion::IsOSDellThin());
    }
    EXPECT_EQ(Platform::OsVersion().description, realDescription);
}

TEST(OsVersion, CpuArchTexts)
{
    // Numbers without a name keep their value in the text, so an unexpected one can still be read
    // from a log: 7 gives "Unknown(7)", -1 gives "Unknown(-1)".
    const std::vector<std::pair<int, std::wstring>> cases = {
        {1, L"AMD64"}, {2, L"ARM"}, {3, L"ARM64"}, {4, L"IA64"}, {5, L"i386"},
        {0, L"Unknown(0)"}, {7, L"Unknown(7)"}, {-1, L"Unknown(-1)"},
    };
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(Platform::CpuArch(value).ToString(), text) << value;
    }
}
