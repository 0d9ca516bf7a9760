// Texts and folders of the platform layer: the translation hook and its
// "%n" replacement, the data and temporary folders, drive texts with their
// size prefixes, and the processor name read from a cpuinfo listing.

#include "Platform/DriveInfo.h"
#include "Platform/PlatformDirectories.h"
#include "Platform/PlatformHardware.h"
#include "Platform/PlatformTranslation.h"
#include "Support/OwnProcess.h"
#include "Utils/QtHelpers.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Removes any translation hook when a test ends.
    class TranslationFixture : public testing::Test
    {
    protected:
        // The hook is shared by the whole process. Clearing it in the destructor also covers a
        // test that stops early at a failed ASSERT, so a hook that captured a test's local is not
        // called by a later test.
        ~TranslationFixture() override { Platform::SetTranslation(Platform::TranslationFn()); }
    };

    // In a child process: the folders follow the environment; the paths keep
    // non-ASCII names as UTF-8 bytes. A temporary folder that does not exist
    // is reported as none: an empty path.
    void FoldersFollowEnvironment(TestSupport::ChildChecks& checks)
    {
        // mkdtemp overwrites the six X characters in place, so the string has to be modifiable;
        // afterwards base holds the real folder name.
        std::string base = "/tmp/zev-folders-XXXXXX";
        if (mkdtemp(base.data()) == nullptr)
        {
            // Later steps build on the new folder, so the failure is recorded and the rest is
            // skipped.
            checks.Expect(false, "temp dir");
            return;
        }
        const std::string data = base + "/\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5 data";
        const std::string temp = base + "/\xC3\xA9t\xC3\xA9 temp";
        // Only the temporary folder is created. The data folder stays missing, and its path is
        // still expected back in full.
        boost::filesystem::create_directory(temp);
        // setenv changes the environment of the whole process, which is why these steps run in a
        // child.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
        checks.ExpectEq(Platform::GetRootAppDataDirectory().string(), data, "data folder");
        checks.ExpectEq(Platform::GetTempDirectory().string(), temp, "temporary folder");

        setenv("TMPDIR", (base + "/missing").c_str(), 1);
        checks.ExpectEq(Platform::GetTempDirectory().string(), std::string(), "missing temporary folder");

        boost::filesystem::remove_all(base);
    }
}

using Translation = TranslationFixture;

// Without a hook the source text itself is the result, decoded from UTF-8, with each "%n" and
// "%Ln" replaced by the count. The count -1 means "no count" and leaves "%n files" as it is, while
// -7 is an ordinary number and gives "-7 and -7".
TEST_F(Translation, WithoutHookReplacesCount)
{
    struct Case
    {
        const char* source;
        int n;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {"%n files", 3, L"3 files"},
        {"%n of %n", 12, L"12 of 12"},
        {"%Ln items", 5, L"5 items"},
        {"%n and %Ln", -7, L"-7 and -7"},
        {"%n files", -1, L"%n files"},
        {"no count", 4, L"no count"},
        {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB %n", 2, L"\u0424\u0430\u0439\u043B 2"},
        {"", 1, L""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Platform::tr(c.source, nullptr, c.n), c.expected) << c.source << " / " << c.n;
    }
    // With the count left out, the text comes back unchanged, angle brackets included.
    EXPECT_EQ(Platform::tr("<ProgramName>"), L"<ProgramName>");
}

// The hook receives the source with "%n" still in it, and its answer is returned as it is. tr goes
// through the same hook with the context "Platform", no disambiguation and the count -1.
TEST_F(Translation, HookGetsEveryArgumentAndIsRemovable)
{
    std::string seen;
    Platform::SetTranslation([&seen](const char* context, const char* source, const char* disambiguation, int n)
    {
        // A null disambiguation is legal, as the tr call below shows, and must not be turned into
        // a std::string directly.
        seen = std::string(context) + "|" + source + "|" + (disambiguation ? disambiguation : "null") + "|" +
               std::to_string(n);
        return std::wstring(L"translated");
    });
    EXPECT_EQ(Platform::Translate("Ctx", "text %n", "dis", 4), L"translated");
    EXPECT_EQ(seen, "Ctx|text %n|dis|4");
    EXPECT_EQ(Platform::tr("text"), L"translated");
    EXPECT_EQ(seen, "Platform|text|null|-1");

    // An empty function removes the hook, so the built-in replacement is back: "text %n" with 1
    // gives "text 1".
    Platform::SetTranslation(Platform::TranslationFn());
    EXPECT_EQ(Platform::tr("text %n", nullptr, 1), L"text 1");
}

TEST(OsFolders, FoldersFollowEnvironment)
{
    TestSupport::RunInOwnProcess(FoldersFollowEnvironment);
}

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
    // Values below the base, negative ones included, are printed whole with no prefix or decimals.
    // Otherwise the value is scaled down first: 1536 / 1024 gives "1.5K". The prefix is settled
    // before rounding, so 1048575 / 1024 = 1023.999 prints as "1024.0K" and not "1.0M". P is the
    // last prefix, so larger values just grow: "2048.0P". The pattern decides where number (%1)
    // and prefix (%2) go.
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
    // The ull suffix on the first factor makes the whole product 64-bit; in plain int it would
    // overflow.
    drive.totalSpace = 1024ull * 1024 * 1024 * 100;
    drive.freeSpace = 1536;
    drive.availableSpace = 512;
    EXPECT_EQ(drive.ToString(), L"Drive /dev/sda1 Fixed, total space: 100.0G, free space: 1.5K, available: 512");
}

// The named types are single bits, but a combination is not taken apart: 3, which is 1 and 2
// together, is "Unknown" just like 0.
TEST(OsDriveInfo, TypeTexts)
{
    const std::vector<std::pair<int, std::wstring>> cases = {
        {1, L"Removable"}, {2, L"Fixed"}, {4, L"Remote"}, {8, L"CD-Rom"}, {16, L"RAM"}, {3, L"Unknown"}, {0, L"Unknown"},
    };
    for (const auto& [type, text] : cases)
    {
        EXPECT_EQ(Platform::DriveInfo::TypeToString(Platform::DriveInfo::Type(type)), text) << type;
    }
}

// A line counts only if splitting it at ':' gives exactly a name and a value. "model name : AMD:
// Ryzen" gives three parts and is passed over, while "::" acts as one separator. Spaces and tabs
// around the value are dropped, and a later match replaces an earlier one.
TEST(OsHardware, ProcessorNameFromCpuInfo)
{
    struct Case
    {
        const char* label;
        const char* listing;
        std::wstring expected;
    };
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
        // Parsing consumes the stream, so each case gets a new one.
        std::istringstream listing(c.listing);
        EXPECT_EQ(Platform::ProcessorNameFromCpuInfo(listing), c.expected) << c.label;
    }
    EXPECT_EQ(Platform::GetHardwareInformation().item3, L"not implemented");
}
