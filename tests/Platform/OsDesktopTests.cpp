// Desktop services of this platform: the five that are not implemented end
// the process with "Unimplemented!" and their own location; the others give
// their fixed answers and leave their arguments alone.

#include "Platform/PlatformDesktop.h"
#include "Platform/PlatformExePath.h"
#include "Platform/PlatformNames.h"
#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

// Each listed call has to end its process with SIGTERM, and its output has to show the marker text
// followed by the file, line and signature of the service that was called. The line numbers are
// literals, so moving these services within Platform_LINUX.cpp changes the text expected here.
TEST(OsDesktop, UnimplementedServicesAreFatal)
{
    const boost::filesystem::path path("/tmp/file.txt");
    // Joins the pieces into one expected run of text, for example "Platform_LINUX.cpp:164 in
    // Platform::dword Platform::GetCurrentProcessThreadCount()". It starts at the bare file name,
    // so no build directory is written into the test.
    const auto fatal = [](const char* function, const char* line)
    {
        return TestSupport::ContainsInOrder(
            {"Unimplemented!", std::string("Platform_LINUX.cpp:") + line + " in " + function});
    };
    // Signatures are compared as text, so "fs::path" and "boost::filesystem::path" have to stay
    // spelled as each service reports them. The lambdas copy path and do not depend on this
    // function's local.
    TestSupport::ExpectDeaths({
        {"OpenUrl", [] { Platform::OpenUrl("http://localhost/", nullptr); }, SIGTERM,
         fatal("bool Platform::OpenUrl(const std::string &, std::wstring *)", "149")},
        {"ExecuteAssociation", [path] { Platform::ExecuteAssociation(path, L"", nullptr); }, SIGTERM,
         fatal("bool Platform::ExecuteAssociation(const boost::filesystem::path &, const std::wstring &, "
               "std::wstring *)", "154")},
        {"ExecuteAssociationTrackable", [path] { Platform::ExecuteAssociationTrackable(path, L"", nullptr); },
         SIGTERM,
         fatal("boost::function<bool ()> Platform::ExecuteAssociationTrackable(const fs::path &, "
               "const std::wstring &, std::wstring *)", "159")},
        {"GetCurrentProcessThreadCount", [] { Platform::GetCurrentProcessThreadCount(); }, SIGTERM,
         fatal("Platform::dword Platform::GetCurrentProcessThreadCount()", "164")},
        {"OpenStdIOFile", [path] { Platform::OpenStdIOFile(path, "r"); }, SIGTERM,
         fatal("FILE *Platform::OpenStdIOFile(const fs::path &, const char *)", "383")},
    });
}

// The three locals start with recognisable values, so a stub that clears or overwrites what it was
// given shows up in the checks after the calls.
TEST(OsDesktop, StubsGiveFixedAnswersAndKeepArguments)
{
    std::string answer = "untouched";
    std::vector<std::string> reports = {"kept"};
    std::wstring error = L"untouched";

    EXPECT_FALSE(Platform::SetWindowTopMost(1, true));
    EXPECT_FALSE(Platform::SetForegroundWindow(1));
    EXPECT_FALSE(Platform::ShowCrashDialog("title", "text", answer));
    EXPECT_FALSE(Platform::ShellOpen("/tmp"));
    EXPECT_FALSE(Platform::CheckCrashReports(reports));
    EXPECT_FALSE(Platform::DirectXHALExist());
    EXPECT_TRUE(Platform::IsWindowEnabled(1));
    EXPECT_TRUE(Platform::RegisterDockHandler());
    EXPECT_EQ(Platform::MapQTKeyCodeToNative(0x41), 0);
    EXPECT_EQ(Platform::CheckAppInstalled(L"app"), L"");
    EXPECT_EQ(Platform::GetSelectedTextFromForegroundApp(&error), L"");
    EXPECT_EQ(Platform::GetLegacySoftPhoneInstanceId(), L"");
    EXPECT_EQ(Platform::IconExtension(), L"");
    EXPECT_EQ(answer, "untouched");
    EXPECT_EQ(reports, std::vector<std::string>{"kept"});
    EXPECT_EQ(error, L"untouched");

    const auto locker = Platform::CreateLegacySoftPhoneLocker();
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_TRUE(locker);
    EXPECT_EQ(locker->Status(), 0);
    const auto observer = Platform::CreateApplicationObserver();
    ASSERT_TRUE(observer);
    EXPECT_FALSE(observer->InstallNativeEventFilter());
    // A nonzero start value makes a stray write of 0 visible.
    long result = 7;
    EXPECT_FALSE(observer->NativeEventFilter("xcb_generic_event_t", nullptr, &result));
    EXPECT_EQ(result, 7);
}

TEST(OsDesktop, NamesAndLocaleAreFixed)
{
    EXPECT_EQ(Platform::GetComputerName(), L"UNIX");
    EXPECT_EQ(Platform::GetComputerUserName(true), L"ZEVUser");
    // The flag makes no difference: both forms give the same user name.
    EXPECT_EQ(Platform::GetComputerUserName(false), L"ZEVUser");
    EXPECT_EQ(Platform::GetComputerDomain(), L"");
    EXPECT_EQ(Platform::GetLanguageSystem(), 1052);
    EXPECT_EQ(Platform::GetLanguageUser(), 1052);
    EXPECT_EQ(Platform::GetLocaleCountry(), L"ENU");

    const Platform::SystemLocale locale;
    // The expected value comes from the default locale at run time, so the check does not depend
    // on the regional settings of the machine.
    EXPECT_EQ(locale.DateFormat(QLocale::ShortFormat), QLocale().dateFormat(QLocale::ShortFormat));
    EXPECT_EQ(locale.TimeFormat(QLocale::LongFormat), QLocale().timeFormat(QLocale::LongFormat));
}

TEST(OsDesktop, ExecutablePathHelpers)
{
    EXPECT_EQ(Platform::OwnExeName(L"/usr/bin/prog"), L"");
    // The six bytes D0 9F D1 80 D0 B8 are three Cyrillic letters in UTF-8, so they have to come
    // back as three wide characters and not six.
    EXPECT_EQ(Platform::PatchExecutivePath("/opt/\xD0\x9F\xD1\x80\xD0\xB8/prog"), L"/opt/\u041F\u0440\u0438/prog");
}
