// The folders of each application mode: which base folder the names give,
// which folders construction creates, and how a folder that cannot be
// created is treated in each mode.

#include "AppUtils/AppPaths.h"

#include "Platform/OsVersion.h"
#include "Support/DeathTest.h"
#include "Utils/TempFolder.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{
    namespace fs = boost::filesystem;
    using AppUtils::AppPaths;
    using AppUtils::ZandorAppMode;

    // The per-user data root (Qt's generic data location) points into a
    // folder of the test while it lives.
    class DataRoot : public testing::Test
    {
    protected:
        // The variable is changed while the fixture is being built, so a test body that constructs
        // AppPaths already sees the temporary root.
        DataRoot()
        {
            // The old value has to be copied before UseRoot runs, because setenv may invalidate
            // the pointer that getenv returned.
            const char* old = std::getenv("XDG_DATA_HOME");
            if (old != nullptr) m_old = old;
            UseRoot(m_dir.Dir());
        }

        ~DataRoot() override
        {
            // An empty m_old stands for "was not set", so the variable is removed rather than set
            // to an empty text. This body runs before m_dir is destroyed, so the variable stops
            // naming the folder first.
            if (m_old.empty()) unsetenv("XDG_DATA_HOME");
            else setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        }

        // The last argument makes setenv overwrite an existing value, which lets a test move the
        // root again after the constructor has set it.
        static void UseRoot(const fs::path& root) { setenv("XDG_DATA_HOME", root.c_str(), 1); }

        // This is the fixture's own folder, not the current value of the variable. After a further
        // UseRoot call the two differ.
        fs::path Root() const { return m_dir.Dir(); }

        TestUtils::TempFolder m_dir;
        std::string m_old;
    };

    // Milliseconds that fn takes.
    template<class TFn>
    long long Elapsed(TFn fn)
    {
        // The steady clock is not affected by changes of the system time. The cast drops
        // fractions, so 99.9 ms counts as 99 and the lower bounds in the tests stay strict.
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }
}

TEST_F(DataRoot, PluginFoldersUnderTheDataRoot)
{
    // With all three names empty no level is added for them, so the mode's folder lies directly
    // under the root.
    const AppPaths paths(L"", L"", L"", ZandorAppMode::VdiModuleOrvane, L"Universal");
    EXPECT_EQ(paths.RootAppDataDirectory(), Root());
    EXPECT_EQ(paths.DataPath(), Root() / "ZevAppVdiModule" / "Universal");
    EXPECT_TRUE(fs::is_directory(paths.DataPath()));
    EXPECT_EQ(paths.ReportPath(), Root() / "ZevAppVdiModule" / "Universal" / "CrashReports");
    EXPECT_FALSE(fs::exists(paths.ReportPath())) << "report folders are not created";
    EXPECT_EQ(paths.MainAppReportPath(), Root() / "CrashReports");
    EXPECT_TRUE(paths.CanWorkWithoutWritingToDisk());
    EXPECT_EQ(paths.Mode(), ZandorAppMode::VdiModuleOrvane);

    // Empty names still print their label and the blank after the colon. The sub folder shows up
    // only as part of the two paths.
    const std::wstring root = Root().wstring();
    EXPECT_EQ(paths.ToString(), L"mode: VdiModuleOrvane\ncompanyName: \nappName: \nappDataName: \n"
                                L"dataPath: " + root + L"/ZevAppVdiModule/Universal\n"
                                L"reportPath: " + root + L"/ZevAppVdiModule/Universal/CrashReports\n");
}

TEST_F(DataRoot, FoldersOfEachMode)
{
    const struct
    {
        ZandorAppMode mode;
        std::wstring sub;
        // Relative to the base folder; empty means the base folder itself. The Softphone row has a
        // sub folder name that its own data path leaves out, yet that name still appears in the
        // other modes' paths, for example Bridge/Ignored.
        fs::path data;
    } cases[] = {
        {ZandorAppMode::Softphone, L"Ignored", ""},
        {ZandorAppMode::Bridge, L"", "Bridge"},
        {ZandorAppMode::Bridge, L"Mapi32", "Bridge/Mapi32"},
        {ZandorAppMode::VdiModule, L"Citrix", "ZevSpVdiModule/Citrix"},
        {ZandorAppMode::VdiModuleOrvane, L"", "ZevAppVdiModule"},
    };
    // The rows share one root, so folders of earlier rows remain. No row names a data folder that
    // an earlier row already named, which keeps the directory check below meaningful.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(AppUtils::ToString(c.mode));
        // The application and data names are equal, so the base is Acme/Phone and not
        // Acme/Phone/Phone.
        const AppPaths paths(L"Acme", L"Phone", L"Phone", c.mode, c.sub);
        const fs::path base = Root() / "Acme" / "Phone";
        const fs::path data = c.data.empty() ? base : base / c.data;
        EXPECT_EQ(paths.DataPath(), data);
        EXPECT_TRUE(fs::is_directory(data));
        EXPECT_EQ(paths.ReportPath(), data / "CrashReports");
        EXPECT_EQ(paths.CanWorkWithoutWritingToDisk(), AppUtils::IsVdiMode(c.mode));

        // The other modes' folders are named whatever the mode.
        const fs::path sub(std::string(c.sub.begin(), c.sub.end()));
        // The sub folder name was narrowed character by character, which is correct only while the
        // table holds plain ASCII names.
        EXPECT_EQ(paths.BridgeAppDataPath(), base / "Bridge" / sub);
        EXPECT_EQ(paths.VdiAppReportPath(), base / "ZevSpVdiModule" / sub / "CrashReports");
        EXPECT_EQ(paths.VdiOrvaneAppReportPath(), base / "ZevAppVdiModule" / sub / "CrashReports");
    }
}

TEST_F(DataRoot, BaseFolderFromTheNames)
{
    const struct
    {
        std::wstring company, app, appData;
        // Empty names add no level, and a data name adds one only if it differs from the
        // application name. In the last row both clean to "Phone 2", so the base stays at two
        // levels.
        fs::path base;
        std::wstring appDataName;
    } cases[] = {
        {L"Acme", L"Phone", L"Phone", "Acme/Phone", L"Phone"},
        {L"Acme", L"Phone", L"Data", "Acme/Phone/Data", L"Data"},
        {L"", L"Phone", L"", "Phone", L""},
        {L"Ac.me!", L"Ph-one 2", L"Ph-one 2", "Acme/Phone 2", L"Phone 2"},
    };
    for (const auto& c : cases)
    {
        const AppPaths paths(c.company, c.app, c.appData, ZandorAppMode::Softphone, L"");
        EXPECT_EQ(paths.DataPath(), Root() / c.base);
        EXPECT_TRUE(fs::is_directory(Root() / c.base));
        // The closing newline makes the whole name match: without it "Data" would also be found in
        // "Data2", and the empty name would match anything.
        EXPECT_NE(paths.ToString().find(L"appDataName: " + c.appDataName + L"\n"), std::wstring::npos);
    }

    // A name beginning with ":" names the base folder itself.
    const fs::path own = m_dir.Dir() / "own" / "data";
    // The rest of the text after the colon is used as a path as it stands, so its slashes survive
    // and neither company nor application name is put before it.
    const AppPaths paths(L"Acme", L"Phone", L":" + own.wstring(), ZandorAppMode::Softphone, L"");
    EXPECT_EQ(paths.DataPath(), own);
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_TRUE(fs::is_directory(Root() / "Acme" / "Phone")) << "its cleaned form differs from the app name";
    // Only the last part of the given path is reported as the name, here "data" from own/data.
    EXPECT_NE(paths.ToString().find(L"appDataName: data\n"), std::wstring::npos);
}

TEST(AppPaths, PrepareFileNameKeepsLettersDigitsAndBlanks)
{
    EXPECT_EQ(AppPaths::PrepareFileName(L"A.B-C d+1"), L"ABC d1");
    // Letters outside ASCII are dropped as well, so a name made up of them becomes empty.
    EXPECT_EQ(AppPaths::PrepareFileName(L"\u041f\u0440\u0438\u0432\u0435\u0442"), L"");
    // The double backslash is one backslash followed by the digit 0, not a null character. The tab
    // is dropped although a space is kept.
    EXPECT_EQ(AppPaths::PrepareFileName(L"z_Z/9\\0\t"), L"zZ90");
}

TEST_F(DataRoot, FolderThatCannotBeCreated)
{
    // A file where the root should be: nothing can be created beneath it.
    const fs::path blocker = m_dir.MakeFile("blocker");
    // From here on the root lies beneath a regular file, so creating any folder in it fails.
    UseRoot(blocker / "root");

    std::string error;
    const long long throwing = Elapsed([&]
    {
        // The exception is caught inside the timed function; if it left Elapsed, no duration would
        // be returned.
        try
        {
            AppPaths(L"Acme", L"Phone", L"Phone", ZandorAppMode::Bridge, L"");
        }
        catch (const std::runtime_error& e)
        {
            error = e.what();
        }
    });
    // The message names root/Acme, the first level, so construction stops there and does not try
    // the deeper ones. Only the beginning is compared because the rest depends on the system's
    // error.
    EXPECT_THAT(error, testing::StartsWith("Unable to create path \"\"" + (blocker / "root/Acme").string() +
                                           "\"\" with error "));
    // Three attempts have two pauses between them, 2 * 50 = 100 ms.
    EXPECT_GE(throwing, 100) << "three attempts, 50 ms apart";

    const long long silent = Elapsed([&]
    {
        // This mode does without the disk: construction succeeds, and the path is still the full
        // one although none of its folders exists.
        const AppPaths paths(L"Acme", L"Phone", L"Phone", ZandorAppMode::VdiModule, L"");
        EXPECT_EQ(paths.DataPath(), blocker / "root/Acme/Phone/ZevSpVdiModule");
    });
    EXPECT_GE(silent, 150);

    // The flag false selects the throwing behaviour, and an empty path counts as a failure.
    EXPECT_THROW(AppUtils::CheckAndCreatePath("", false), std::runtime_error);
}

TEST_F(DataRoot, UnknownModeIsRefused)
{
    try
    {
        // The value 7 is none of the known modes. The next line is reached only if the constructor
        // accepts it.
        AppPaths(L"", L"", L"", static_cast<ZandorAppMode>(7), L"");
        ADD_FAILURE() << "constructed";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Incorrect running mode.");
    }
    // Printing an unknown mode aborts the process instead of throwing, so the constructor must
    // refuse the mode before anything turns it into text.
    TestSupport::ExpectDeath([] { AppUtils::ToString(static_cast<ZandorAppMode>(7)); }, SIGABRT,
                             TestSupport::ContainsInOrder({"bad value"}));
}

TEST(AppPaths, ThinClientRoot)
{
    // Without a special root the result is an empty optional. This has to be checked before the
    // override below takes effect.
    EXPECT_FALSE(AppUtils::GetOSSpecificRootAppDataDirectory(ZandorAppMode::VdiModuleOrvane));

    Platform::OsVersionInfo thin;
    thin.type = Platform::OsVersionInfo::TypeDellThinOs;
    // The override needs a named object, since a temporary would end with this statement, before
    // the lookups.
    const Platform::OsVersionOverride scope(thin);
    // The root depends on the mode as well as on the system. The trailing slash is part of the
    // path and counts in the comparison.
    EXPECT_EQ(*AppUtils::GetOSSpecificRootAppDataDirectory(ZandorAppMode::VdiModuleOrvane),
              fs::path("/compat/linux/var/log/quillonapp/"));
    EXPECT_EQ(*AppUtils::GetOSSpecificRootAppDataDirectory(ZandorAppMode::Softphone),
              fs::path("/compat/linux/var/log/quillonphone/"));
}
