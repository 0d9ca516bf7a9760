/*
 * Answers the desktop calls without touching a desktop. Five calls end in one fatal helper, the
 * others return at once with a constant, an empty value or nothing, and two factories hand out
 * base-class objects whose default methods give the answers. The parameters have no names because
 * no body reads them, so error texts stay unfilled and callbacks are not run. No state is kept, so
 * the calls need no order.
 */
#include "Platform/PlatformDesktop.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/make_shared.hpp>

#include <cstdlib>

namespace
{
    // The services that this platform does not implement end the process.
    // Each one reports a fixed line and signature text, the same in every
    // build, so that reports of such a call can be matched to the service.
    [[noreturn]] void Unimplemented(const char* function, int line)
    {
        // The file name comes from the compiler, while function and line are the caller's
        // literals: moving a caller within this file leaves its reported line as it was.
        ESS::DoAssert(L"Unimplemented!", ESS::CppLocation(__FILE__, function, line), true);
        // Keeps the noreturn promise should DoAssert come back; callers without a return statement
        // depend on it.
        std::abort();
    }
}

namespace Platform
{
    bool OpenUrl(const std::string&, std::wstring*)
    {
        Unimplemented("bool Platform::OpenUrl(const std::string &, std::wstring *)", 149);
    }

    bool ExecuteAssociation(const boost::filesystem::path&, const std::wstring&, std::wstring*)
    {
        Unimplemented("bool Platform::ExecuteAssociation(const boost::filesystem::path &, "
                      "const std::wstring &, std::wstring *)", 154);
    }

    boost::function<bool ()> ExecuteAssociationTrackable(const boost::filesystem::path&, const std::wstring&,
                                                         std::wstring*)
    {
        Unimplemented("boost::function<bool ()> Platform::ExecuteAssociationTrackable(const fs::path &, "
                      "const std::wstring &, std::wstring *)", 159);
    }

    dword GetCurrentProcessThreadCount()
    {
        Unimplemented("Platform::dword Platform::GetCurrentProcessThreadCount()", 164);
    }

    FILE* OpenStdIOFile(const boost::filesystem::path&, const char*)
    {
        Unimplemented("FILE *Platform::OpenStdIOFile(const fs::path &, const char *)", 383);
    }

    void ShowAssertMessage(const char*) {}
    void ShowMessageBox(const std::string&, const std::string&) {}
    void ShowMessageBox(const std::wstring&, const std::wstring&) {}
    void AddFileToCrashReport(const std::wstring&) {}
    void ShowConsolWindow() {}
    void HideConsolWindow() {}
    void GenerateMiniDump() {}
    void LaunchApplication(const std::wstring&) {}
    void SetCurrentProcessExplicitAppUserModelID(const std::wstring&) {}

    bool SetWindowTopMost(long, bool) { return false; }
    bool SetForegroundWindow(long) { return false; }
    // The callback is dropped uncalled, so work that a caller puts there does not run.
    bool LaunchAsUser(const std::wstring&, const boost::function<void ()>&) { return false; }
    bool ShowCrashDialog(const char*, const char*, std::string&) { return false; }
    bool SendCrashReport(const std::wstring&, const std::vector<std::wstring>&) { return false; }
    bool ShellOpen(const boost::filesystem::path&) { return false; }
    bool CheckCrashReports(std::vector<std::string>&) { return false; }
    bool DirectXHALExist() { return false; }

    bool IsWindowEnabled(long) { return true; }
    bool RegisterDockHandler() { return true; }

    int MapQTKeyCodeToNative(int) { return 0; }

    std::wstring CheckAppInstalled(const std::wstring&) { return std::wstring(); }
    std::wstring GetSelectedTextFromForegroundApp(std::wstring*) { return std::wstring(); }
    std::wstring GetLegacySoftPhoneInstanceId() { return std::wstring(); }
    std::wstring IconExtension() { return std::wstring(); }

    MonitorInfo GetPrimaryMonitor()
    {
        return MonitorInfo();
    }

    std::unique_ptr<GlobalHotkey> CreateGlobalHotkey(const HotKeyDescriptor&, const boost::function<void ()>&,
                                                     const boost::function<void (const std::wstring&)>&)
    {
        // Null is the normal answer here, so a caller has to test the pointer before using it; the
        // error callback gives no reason.
        return nullptr;
    }

    boost::shared_ptr<LegacySPLockerBase> CreateLegacySoftPhoneLocker()
    {
        // A real object, not null: callers can ask for Status() without a test and get 0.
        return boost::make_shared<LegacySPLockerBase>();
    }

    boost::shared_ptr<ApplicationObserver> CreateApplicationObserver()
    {
        // Not null either; both filter methods of the base class answer false.
        return boost::make_shared<ApplicationObserver>();
    }
}
