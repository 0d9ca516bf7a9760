/*
 * Launches the media application once and turns its exit into an error for the owner. Construction
 * does all the work: old logs are cleaned, the template values are worked out, and a launcher is
 * made that calls back into the handle. The cleaning and the command line both take the log folder
 * from GetJsLogDir, so they name the same folder.
 */
#include "OrvaneVdi/Client/JsLaunch/JsMediaHandle.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppLogSetup.h"
#include "AppUtils/CleanFiles.h"
#include "OrvaneVdi/Client/JsLaunch/JsLauncher.h"
#include "OrvaneVdi/Common/CfgParams.h"
#include "Platform/OsVersion.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgObject.h"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

namespace OrvaneVdi::Client
{
    namespace
    {
        namespace fs = boost::filesystem;
        using Common::g_cfg;

        const std::uint32_t c_keepLogFiles = 10;
        const std::uint32_t c_keepLogSizeMb = 20;

        // The canonical form against the current folder; the path unchanged
        // when it cannot be made (the folder does not exist yet, say).
        fs::path ToCanonical(const fs::path& path)
        {
            // The error_code overloads keep a failed lookup from throwing. canonical needs the
            // whole path to exist and uses base only for a relative one.
            boost::system::error_code error;
            const fs::path base = fs::current_path(error);
            if (error) return path;
            const fs::path canonical = fs::canonical(path, base, error);
            return error ? path : canonical;
        }

        std::wstring WidePath(const fs::path& path)
        {
            return Utils::LocaleStringToUnicode(path.string());
        }

        // The application folder that the Electron executable of a thin client
        // is given; elsewhere the launcher program needs none.
        fs::path JsAppPath()
        {
            if (!Platform::OsVersion::IsOSDellThin() || g_cfg->m_orvVdiJsApp.empty()) return fs::path();
            // MakeAbsolute comes first so that a relative option counts from the plug-in's folder;
            // ToCanonical alone would take it from the current folder.
            return ToCanonical(MakeAbsolute(fs::path(g_cfg->m_orvVdiJsApp)));
        }

        class JsMediaHandle : public iCore::MsgObject
        {
        public:
            explicit JsMediaHandle(const JsMediaParams& params) : m_log(params.log, "JsMedia"), m_onError(params.onError)
            {
                CleanLogDir();
                // The order must match the template, whose "{}" take these values from left to
                // right. When the first value is empty, a token of just "{}" is dropped but still
                // uses up that value, so the next "{}" gets the log folder.
                const std::vector<std::wstring> substitutions = {
                    WidePath(JsAppPath()),
                    WidePath(GetJsLogDir()),
                    std::to_wstring(params.port),
                    std::to_wstring(g_cfg->m_orvVdiJsReconnIntervalMs),
                };
                m_launcher = CreateJsLauncher({m_log, substitutions, [this](ProcessState state) { JsLauncherState(state); }});
            }

            JsMediaHandle(const JsMediaHandle&) = delete;
            JsMediaHandle& operator=(const JsMediaHandle&) = delete;

        private:
            void CleanLogDir()
            {
                AppUtils::CleanFilesData data;
                data.DirPath = GetJsLogDir();
                data.RemainFilesCnt = c_keepLogFiles;
                data.MaxFilesSizeMb = c_keepLogSizeMb;
                data.RxFileMask = AppUtils::MakeRegexpForFileExt("log");
                const int result = AppUtils::CleanFiles(data);
                m_log.Add(*ZevLogV2::g_info, L"Clean path '{}' result: {}", WidePath(data.DirPath), result);
            }

            void JsLauncherState(ProcessState state)
            {
                // A failed start never gets here, as the launcher then reports nothing, so
                // NotRunning means that a started process has gone.
                if (state != ProcessState::NotRunning) return;
                m_log.Add(*ZevLogV2::g_warning, "JsLauncher process has been shutdown");
                if (m_onError) PutFunctor([this] { m_onError(L"JsLauncher process has been unexpectedly terminated"); });
            }

            ZevLogV2::Log m_log;
            boost::function<void(const std::wstring&)> m_onError;
            // Declared last so that it is destroyed first: its callback holds a raw pointer to
            // this handle and uses the members above.
            std::unique_ptr<Utils::IVirtualDestroy> m_launcher;
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateJsMediaHandle(const JsMediaParams& params)
    {
        return std::make_unique<JsMediaHandle>(params);
    }

    fs::path GetJsLogDir()
    {
        const ZandorAppSetup::AppSetup& setup = ZandorAppSetup::AppSetupInstance();
        if (AppUtils::GetLogPathFromConfig(AppUtils::AppConfigInstance(), setup.Paths()).empty()) return fs::path();
        if (g_cfg->m_orvVdiJsMediaLogFolder.empty()) return fs::path();
        return ToCanonical(setup.Paths().DataPath() / g_cfg->m_orvVdiJsMediaLogFolder);
    }
}
