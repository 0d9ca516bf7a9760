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

// These services do not return at all, so each is called through a lambda whose process is
// expected to die by SIGTERM. The message has to name the service itself, which tells a caller
// which call was not available.
TEST(OsDesktop, UnimplementedServicesAreFatal)
{
    const boost::filesystem::path path("/tmp/file.txt");
    // Takes the line as text because it is only pasted into the expected message, giving for
    // example "Platform_LINUX.cpp:383 in " and then the signature.
    const auto fatal = [](const char* function, const char* line)
    {
        return TestSupport::ContainsInOrder(
            {"Unimplemented!", std::string("Platform_LINUX.cpp:") + line + " in " + function});
    };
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

// Besides the return values, this checks for side effects: texts and lists handed over have to
// keep their contents, and callbacks must not run.
TEST(OsDesktop, StubsGiveFixedAnswersAndKeepArguments)
{
    std::string answer = "untouched";
    std::vector<std::string> reports = {"kept"};
    std::wstring error = L"untouched";

    EXPECT_FALSE(Platform::SetWindowTopMost(1, true));
    EXPECT_FALSE(Platform::SetForegroundWindow(1));
    // One counter serves all the callbacks below; a call from any of them would make it nonzero.
    int calls = 0;
    // The launch is refused, and the callback that comes with it must not run either.
    EXPECT_FALSE(Platform::LaunchAsUser(L"/usr/bin/prog", [&calls] { ++calls; }));
    EXPECT_FALSE(Platform::ShowCrashDialog("title", "text", answer));
    // A named list, so that its contents can be compared after the call.
    std::vector<std::wstring> files = {L"/tmp/crash.crash"};
    EXPECT_FALSE(Platform::SendCrashReport(L"report", files));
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
    EXPECT_EQ(files, std::vector<std::wstring>{L"/tmp/crash.crash"});

    // The two checks work together: the first compares with a default-made monitor, the second
    // shows that this default is all zeros.
    EXPECT_EQ(Platform::GetPrimaryMonitor(), Platform::MonitorInfo());
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(Platform::GetPrimaryMonitor(), (Platform::MonitorInfo{0, 0, 0, 0}));
    // No hotkey object is created, so the result is null and both callbacks, the plain one and the
    // one taking a text, are unused.
    EXPECT_EQ(Platform::CreateGlobalHotkey(Platform::HotKeyDescriptor{0x41, 2}, [&calls] { ++calls; },
                                           [&calls](const std::wstring&) { ++calls; }),
              nullptr);
    // Checked after the last call that received a callback.
    EXPECT_EQ(calls, 0);

    const auto locker = Platform::CreateLegacySoftPhoneLocker();
    ASSERT_TRUE(locker);
    EXPECT_EQ(locker->Status(), 0);
    const auto observer = Platform::CreateApplicationObserver();
    // The observer is dereferenced below, so a null one has to stop the test here.
    ASSERT_TRUE(observer);
    EXPECT_FALSE(observer->InstallNativeEventFilter());
    long result = 7;
    // The event pointer is null, which this filter has to tolerate, and a refused event must leave
    // result at its start value.
    EXPECT_FALSE(observer->NativeEventFilter("xcb_generic_event_t", nullptr, &result));
    EXPECT_EQ(result, 7);
}

TEST(OsDesktop, NamesAndLocaleAreFixed)
{
    EXPECT_EQ(Platform::GetComputerName(), L"UNIX");
    EXPECT_EQ(Platform::GetComputerUserName(true), L"ZEVUser");
    EXPECT_EQ(Platform::GetComputerUserName(false), L"ZEVUser");
    EXPECT_EQ(Platform::GetComputerDomain(), L"");
    EXPECT_EQ(Platform::GetLanguageSystem(), 1052);
    EXPECT_EQ(Platform::GetLanguageUser(), 1052);
    EXPECT_EQ(Platform::GetLocaleCountry(), L"ENU");

}

// The system locale's formats are those of the default locale, in each form.
TEST(OsDesktop, SystemLocaleFormatsAreTheDefaultLocales)
{
    // A default-made QLocale takes the current default, so this has to come before the first
    // setDefault.
    const QLocale previous;
    for (const QLocale::Language language : {QLocale::C, QLocale::English, QLocale::German, QLocale::Japanese})
    {
        // The default locale is shared by the whole process, so each round affects everything that
        // asks for it until it is put back.
        QLocale::setDefault(QLocale(language));
        // Made after setDefault, so the check holds whether the default is read on construction or
        // on each call.
        const Platform::SystemLocale locale;
        for (const QLocale::FormatType format : {QLocale::LongFormat, QLocale::ShortFormat, QLocale::NarrowFormat})
        {
            // Names the language and format in a failure message, which the plain comparison would
            // not show.
            SCOPED_TRACE(QLocale::languageToString(language).toStdString() + " format " + std::to_string(format));
            // Built from the language directly and not from the default, so the expected side does
            // not depend on the setting under test.
            const QLocale expected(language);
            EXPECT_EQ(locale.DateFormat(format), expected.dateFormat(format));
            // The Impl form is called directly as well and has to agree with the public one.
            EXPECT_EQ(locale.DateFormatImpl(format), expected.dateFormat(format));
            EXPECT_EQ(locale.TimeFormat(format), expected.timeFormat(format));
            EXPECT_EQ(locale.TimeFormatImpl(format), expected.timeFormat(format));
        }
    }
    // The loop uses EXPECT only, so a failed comparison still gets here and later tests see the
    // old default.
    QLocale::setDefault(previous);
}

TEST(OsDesktop, ExecutablePathHelpers)
{
    EXPECT_EQ(Platform::OwnExeName(L"/usr/bin/prog"), L"");
    // Only the encoding changes: the UTF-8 bytes become wide characters and the slashes stay where
    // they were.
    EXPECT_EQ(Platform::PatchExecutivePath("/opt/\xD0\x9F\xD1\x80\xD0\xB8/prog"), L"/opt/\u041F\u0440\u0438/prog");
}
