#pragma once
// Desktop integration of the platform layer: windows, message boxes, the
// console window, associations, crash dialogs, launching applications.
// On this platform most of these do nothing or give a fixed answer, and five
// of them are not implemented: calling one of those ends the process with
// the fatal assert "Unimplemented!".
//
// Any thread; none keeps state.

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Platform
{
    // Not implemented on this platform (fatal).
    bool OpenUrl(const std::string& url, std::wstring* error);
    bool ExecuteAssociation(const boost::filesystem::path& path, const std::wstring& params, std::wstring* error);
    boost::function<bool ()> ExecuteAssociationTrackable(const boost::filesystem::path& path,
                                                         const std::wstring& params, std::wstring* error);
    dword GetCurrentProcessThreadCount();
    FILE* OpenStdIOFile(const boost::filesystem::path& path, const char* mode);

    // Nothing happens.
    void ShowAssertMessage(const char* text);
    void ShowMessageBox(const std::string& title, const std::string& text);
    void ShowMessageBox(const std::wstring& title, const std::wstring& text);
    void AddFileToCrashReport(const std::wstring& path);
    void ShowConsolWindow();
    void HideConsolWindow();
    void GenerateMiniDump();
    void LaunchApplication(const std::wstring& path);
    void SetCurrentProcessExplicitAppUserModelID(const std::wstring& id);

    // False; the arguments are not touched.
    bool SetWindowTopMost(long window, bool topMost);
    bool SetForegroundWindow(long window);
    bool LaunchAsUser(const std::wstring& commandLine, const boost::function<void ()>& onLaunched);
    bool ShowCrashDialog(const char* title, const char* text, std::string& answer);
    bool SendCrashReport(const std::wstring& report, const std::vector<std::wstring>& files);
    bool ShellOpen(const boost::filesystem::path& path);
    bool CheckCrashReports(std::vector<std::string>& reports);
    bool DirectXHALExist();

    // True.
    bool IsWindowEnabled(long window);
    bool RegisterDockHandler();

    // 0.
    int MapQTKeyCodeToNative(int key);

    // An empty text.
    std::wstring CheckAppInstalled(const std::wstring& name);
    std::wstring GetSelectedTextFromForegroundApp(std::wstring* error);
    std::wstring GetLegacySoftPhoneInstanceId();
    std::wstring IconExtension();

    // A monitor's area on the desktop, in pixels.
    struct MonitorInfo
    {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;

        bool operator==(const MonitorInfo&) const = default;
    };

    // On this platform every field is zero.
    MonitorInfo GetPrimaryMonitor();

    // A key combination for a hotkey of the whole desktop.
    struct HotKeyDescriptor
    {
        int key = 0;
        int modifiers = 0;
    };

    // A registered hotkey; destroying it unregisters it.
    class GlobalHotkey : public Utils::IVirtualDestroy
    {
    };

    // On this platform no hotkey is registered: the result is empty and
    // neither callback is ever called.
    std::unique_ptr<GlobalHotkey> CreateGlobalHotkey(const HotKeyDescriptor& hotkey,
                                                     const boost::function<void ()>& onPressed,
                                                     const boost::function<void (const std::wstring&)>& onError);

    // The lock that keeps a legacy soft phone from running beside the
    // application; on this platform its status is always 0.
    class LegacySPLockerBase
    {
    public:
        virtual ~LegacySPLockerBase() = default;
        virtual int Status() const { return 0; }
    };
    boost::shared_ptr<LegacySPLockerBase> CreateLegacySoftPhoneLocker();

    // Watches the desktop's native events; on this platform it installs no
    // filter and filters nothing.
    class ApplicationObserver : public Utils::IVirtualDestroy
    {
    public:
        virtual bool InstallNativeEventFilter() const { return false; }
        virtual bool NativeEventFilter(const char* /*eventType*/, void* /*message*/, long* /*result*/)
        {
            return false;
        }
    };
    boost::shared_ptr<ApplicationObserver> CreateApplicationObserver();
}
