// The plug-in's exported entry points and its start-up. Everything the
// library does starts from one call of one of the four entry points, on a
// thread of the host; the start-up runs on that thread and hands every object
// that must outlive the call to the virtual-channel driver, which destroys
// them, newest first, when the channel disconnects.

#include "OrvaneVdi/Client/VMwarePlugin/VMwareExec.h"
#include "OrvaneVdi/Client/VMwarePlugin/WtsCheck.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppDebugMode.h"
#include "AppUtils/AppLogSetup.h"
#include "AppUtils/AppStart.h"
#include "AppUtils/CleanFiles.h"
#include "AppUtils/LogAbnormalExit.h"
#include "AppUtils/ThreadTracker.h"
#include "ESS/BaseException.h"
#include "Platform/PlatformDesktop.h"
#include "Utils/BoolFromStr.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "VMware/Client/DriverInstance.h"
#include "VMware/Client/WtsEntry.h"
#include "VMware/Shared/ChannelApi.h"
#include "VdiCommon/AppPath.h"
#include "VdiCommon/CrashHook.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevNet/LogUdpOutput.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>

namespace
{
    ZevLogV2::Log& Root()
    {
        return ZevLogV2::RootNode();
    }

    void Info(const char* text)
    {
        Root().Add(*ZevLogV2::g_info, text);
    }

    // "VMwareModuleShowConsole": a value that is not a boolean is a warning
    // and reads as false (showing a console does nothing here anyway), so
    // start-up goes on.
    void ShowConsoleIfAsked()
    {
        const auto text = AppUtils::AppConfigInstance().GetRawValue("VMwareModuleShowConsole");
        if (!text)
        {
            return;
        }
        const boost::optional<bool> show = Utils::BoolFromStr(*text);
        if (!show)
        {
            Root().Add(*ZevLogV2::g_warning, "VMwareModuleShowConsole '{}' is not a boolean, read as false", *text);
        }
        if (show.value_or(false))
        {
            Platform::ShowConsolWindow();
        }
    }

    // The abnormal-exit log: made by the one start-up of the process and
    // deliberately never destroyed, so that it still writes a fatal failure
    // of the process's end (the static objects' destruction, the driver's
    // among them). It is built in storage of its own on which no destructor
    // ever runs: nothing is allocated for it, so nothing is left unfreed.
    void StartAbnormalExitLog()
    {
        using AppUtils::LogAbnormalExit;
        alignas(LogAbnormalExit) static unsigned char storage[sizeof(LogAbnormalExit)];
        static const LogAbnormalExit* const log =
            ::new (static_cast<void*>(storage)) LogAbnormalExit("module_last_abnormal_exit.txt");
        static_cast<void>(log);
    }

    // The application set-up of the plug-in: "config.ini" next to it.
    ZandorAppSetup::AppSetupParams SetupParams()
    {
        return ZandorAppSetup::AppSetupParams(L"config.ini", std::wstring(), std::wstring(),
                                              AppUtils::ZandorAppMode::VdiModuleOrvane, ZandorAppSetup::VdiMode::VMware,
                                              Utils::ExeName::Instance().ExePath().parent_path());
    }

    // Whether the start-up (once per process) came as far as setting up
    // logging from the configuration: a failure is reported through what
    // exists.
    bool g_logSetUp = false;

    bool AppInitializing(const VdiCommon::WtsEntry& entry)
    {
        AppUtils::ThreadTracker::Instance();
        Info("InitializeDriver entered");
        if (!VMware::Client::InitDriverInstance(entry))
        {
            Info("InitializeDriver, failed");
            return false;
        }
        AppUtils::g_debugModeNoConsole = true;
        VMware::Client::AddClientObject(
            AppStartWithAsyncDest(VdiCommon::AppPath::GetArgc(), VdiCommon::AppPath::GetArgv()));
        StartAbnormalExitLog();
        Info("CreateDriver, StartUp done for ZEV VMware plugin");
        const auto& setup = ZandorAppSetup::AppSetupInstanceSet(SetupParams());
        AppUtils::CleanFilesData clean;
        clean.DirPath = setup.Paths().ReportPath();
        clean.RemainFilesCnt = 16;
        clean.MaxFilesSizeMb = 20;
        const int removed = AppUtils::CleanFiles(clean);
        Root().Add(*ZevLogV2::g_info, L"Clean path '{}' result: {}", clean.DirPath.wstring(), removed);
        VdiCommon::InstallCrashHook();
        Info("CreateDriver, Config instantiated.");
        ZevLogV2::RegisterLogUdpOutput();
        VMware::Client::AddClientObject(AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), setup.Paths(),
                                                                     ZandorAppSetup::OrvaneVdiDebugMode()));
        g_logSetUp = true;
        Info("CreateDriver, Log instantiated.");
        ShowConsoleIfAsked();
        Info("CreateDriver, Driver accessible.");
        VMware::Client::AddClientObject(VMware::Client::VMwareExec());
        return true;
    }

    // A failed start-up says why where a user looks: on the standard error
    // stream and in the log. Before logging was set up from the
    // configuration (a "config.ini" that cannot be read) the log is a plain
    // file in the default log folder ("Logs" in the data folder), which takes
    // the records kept until then instead of the temporary folder; where no
    // file can be made there, the temporary log keeps them.
    void ReportStartUpFailure(const std::string& reason)
    {
        const std::string line = "Start-up failed: " + reason;
        std::cerr << line << std::endl;
        Root().Add(*ZevLogV2::g_error, "{}", line);
        if (g_logSetUp)
        {
            return;
        }
        try
        {
            AppUtils::SetupLogToFile(ZandorAppSetup::CreateAppPaths(SetupParams())->DataPath() / "Logs");
        }
        catch (const std::exception& e)
        {
            std::cerr << "No log folder: " << e.what() << std::endl;
        }
    }

    // Nothing may escape into the host: a failure after the driver exists is
    // reported and the entry point answers FALSE.
    int StartUp(const VdiCommon::WtsEntry& entry)
    {
        try
        {
            return AppInitializing(entry) ? 1 : 0;
        }
        catch (const ESS::BaseException& e)
        {
            ReportStartUpFailure(Utils::WstringToUtf8(e.Msg()));
        }
        catch (const std::exception& e)
        {
            ReportStartUpFailure(e.what());
        }
        catch (...)
        {
            ReportStartUpFailure("unknown exception");
        }
        return 0;
    }

    template<class TTable>
    bool CheckAndLog(TTable* table)
    {
        const libVMware::WtsCheckRes res = libVMware::IsValid(table);
        Root().Add(*ZevLogV2::g_info, "Entry check: {}", res.ToString());
        return res.ok;
    }

    int VirtualChannelEntryImpl(libVMware::CHANNEL_ENTRY_POINTS* table)
    {
        if (!CheckAndLog(table))
        {
            return 0;
        }
        VdiCommon::WtsChannelEntry entry{};
        std::memcpy(&entry.table, table, libVMware::c_entryPointsSize);
        return StartUp(VdiCommon::WtsEntry(entry));
    }

    int VirtualChannelEntryExImpl(libVMware::_CHANNEL_ENTRY_POINTS_EX* table, void* initHandle)
    {
        if (!CheckAndLog(table) || !initHandle)
        {
            return 0;
        }
        VdiCommon::WtsChannelEntryEx entry{};
        std::memcpy(&entry.table, table, libVMware::c_entryPointsSize);
        entry.initHandle = initHandle;
        return StartUp(VdiCommon::WtsEntry(entry));
    }
}

#define ZEV_EXPORT extern "C" __attribute__((visibility("default")))

ZEV_EXPORT int VirtualChannelEntry(libVMware::CHANNEL_ENTRY_POINTS* table)
{
    return VirtualChannelEntryImpl(table);
}

ZEV_EXPORT int VChEntry(libVMware::CHANNEL_ENTRY_POINTS* table)
{
    return VirtualChannelEntryImpl(table);
}

ZEV_EXPORT int VirtualChannelEntryEx(libVMware::_CHANNEL_ENTRY_POINTS_EX* table, void* initHandle)
{
    return VirtualChannelEntryExImpl(table, initHandle);
}

ZEV_EXPORT int VChEntryEx(libVMware::_CHANNEL_ENTRY_POINTS_EX* table, void* initHandle)
{
    return VirtualChannelEntryExImpl(table, initHandle);
}
