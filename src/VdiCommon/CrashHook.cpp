/*
 * Installs the process's crash hook in one pass: two early exits, then a report folder chosen by
 * application mode, then the filled parameters handed to the crash reporter.
 */
#include "VdiCommon/CrashHook.h"

#include "AppUtils/AppConfig.h"
#include "CrashReporter/CrHook.h"
#include "CrashReporter/CrUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogRootV2.h"

namespace VdiCommon
{
    void InstallCrashHook()
    {
        ZevLogV2::Log& log = ZevLogV2::RootNode();
        // Tested before the configuration is read, so a hook already set is reported as such even
        // when the config switch is off, and that switch never removes it.
        if (CrashReporter::IsHookSet())
        {
            log.Add(*ZevLogV2::g_info, "InstallCrashHook: crash hook is already setup");
            return;
        }
        const AppUtils::AppConfig& cfg = AppUtils::AppConfigInstance();
        if (!cfg.m_vdiCrashHookEnabled.Value())
        {
            log.Add(*ZevLogV2::g_info, "InstallCrashHook: crash hook is disabled by config");
            return;
        }

        const ZandorAppSetup::AppSetup& setup = ZandorAppSetup::AppSetupInstance();
        const AppUtils::AppPaths& paths = setup.Paths();
        // Every mode other than VdiModuleOrvane, not just one expected value, falls through to the
        // general VDI folder.
        const boost::filesystem::path folder = setup.Params().AppMode() == AppUtils::ZandorAppMode::VdiModuleOrvane
                                                   ? paths.VdiOrvaneAppReportPath()
                                                   : paths.VdiAppReportPath();

        CrashReporter::HookParams params;
        // The hook gets the path GetVersionedPath derives from the folder, not the folder itself.
        params.reportFolder = CrashReporter::CrUtils::GetVersionedPath(folder);
        params.fullDump = cfg.m_fullCrashDump.Value();
        params.mode = CrashReporter::WinHookMode::Internal;
        CrashReporter::InstallHook(params);
        log.Add(*ZevLogV2::g_info, "InstallCrashHook: installed");
    }
}
