/*
 * Brings up the process-wide services of the module in its constructor and takes some of them down
 * in its destructor. The application setup comes first because the log setup needs its paths;
 * crash hook, error handling and the Qt application follow once logging is there.
 */
#include "OrvaneVdi/Common/ServerEntryObj.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppLogSetup.h"
#include "AppUtils/LogAbnormalExit.h"
#include "AppUtils/SetupErrorHandling.h"
#include "ESS/ErrorsSubsystem.h"
#include "OrvaneVdi/Extras/QtCoreApp.h"
#include "Utils/ExeName.h"
#include "VdiCommon/CrashHook.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevNet/LogUdpOutput.h"
#include "ZevWebSock/WorkStats.h"

namespace OrvaneVdi::Common
{
    namespace
    {
        // Stays true after the object is destroyed, so a second ServerEntryObj in the same process
        // fails the assertion even when the first is gone.
        bool g_entryInitDone = false;
    }

    ServerEntryObj::ServerEntryObj(const std::wstring& configName)
    {
        ESS_ASSERT(!g_entryInitDone);
        g_entryInitDone = true;
        const ZandorAppSetup::AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
            configName, L"", L"", AppUtils::ZandorAppMode::VdiModuleOrvane, ZandorAppSetup::VdiMode::VMware,
            Utils::ExeName::Instance().ExePath().parent_path()));
        ZevLogV2::RegisterLogUdpOutput();
        m_logSetup =
            AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), setup.Paths(), ZandorAppSetup::OrvaneVdiDebugMode());
        // Reports every fatal exit until the process ends: never destroyed.
        static AppUtils::LogAbnormalExit* const abnormalExit = new AppUtils::LogAbnormalExit("last_abnormal_exit.txt");
        static_cast<void>(abnormalExit);
        VdiCommon::InstallCrashHook();
        m_errorHandling = AppUtils::SetupErrorHandling(AppUtils::AppConfigInstance());
        m_app = CreateQtCoreApp();
    }

    ServerEntryObj::~ServerEntryObj()
    {
        ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "~EntryOb()");
        ZevWebSock::FinalizeThreadApi(false);
        // Released explicitly to fix the order: error handling goes before the Qt application, the
        // reverse of their creation. The log setup is not reset here, so it outlasts this body.
        m_errorHandling.reset();
        m_app.reset();
    }
}
