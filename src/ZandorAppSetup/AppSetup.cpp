/*
 * Builds the process-wide application set-up and answers settings questions from it.
 * AppSetupInstanceSet installs the configuration, constructs AppSetup from the parameters and then
 * publishes it through one atomic pointer; AppSetupInstance is fatal until that has happened. The
 * constructor fills the resource router, the brand (outside VDI mode) and the folders. Options are
 * read from the shared configuration, and several of them fall back to the brand when their text
 * is empty, which works only where a brand was loaded.
 */
#include "ZandorAppSetup/AppSetup.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/ResourcesRouter.h"
#include "Brand/BrandConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "Platform/OsVersion.h"
#include "Utils/DebugLogFile.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/Path.h"
#include "Utils/StringUtils.h"
#include "Utils/StringUtilsTempl.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>

namespace fs = boost::filesystem;

namespace
{
    using AppUtils::ZandorAppMode;

    // The object behind it is never deleted, so a reference from AppSetupInstance stays valid
    // until the process ends.
    std::atomic<const ZandorAppSetup::AppSetup*> g_pAppSetup{nullptr};

    const AppUtils::AppConfig& Config()
    {
        return AppUtils::AppConfigInstance();
    }

    std::vector<std::string> SplitSkippingEmpty(const std::string& text, const char* delim)
    {
        return Utils::SplitToVec(text, delim, false);
    }

    // symlink_status does not follow links, so a dangling symbolic link counts as existing; a
    // failed lookup counts as absent.
    bool EntryExists(const fs::path& path)
    {
        boost::system::error_code ec;
        return fs::exists(fs::symlink_status(path, ec)) && !ec;
    }
}

namespace ZandorAppSetup
{
    namespace
    {
        // The folders of a set-up in params' mode, under the given company
        // and application names (the brand's, or the parameters' own).
        std::unique_ptr<AppUtils::AppPaths> MakeAppPaths(const AppSetupParams& params, const std::wstring& companyName,
                                                         const std::wstring& appName)
        {
            const std::wstring& appDataName = params.AppDataName().empty() ? appName : params.AppDataName();
            std::wstring subFolder;
            if (params.AppMode() == ZandorAppMode::Bridge && params.GetBridgeType() != BridgeType::None)
            {
                subFolder = BridgePaths::GetBridgeRelativePathByType(params.GetBridgeType());
            }
            if (params.IsVdi() && params.GetVdiMode() != VdiMode::NonActive)
            {
                subFolder = VdiPaths::GetVdiRelativePathByType(params.GetVdiMode());
                // The Orvane module in VMware mode uses "Universal" on Windows and Linux; on other
                // systems, and in the other active modes, the mode's own name stays the subfolder.
                const bool universal = params.AppMode() == ZandorAppMode::VdiModuleOrvane &&
                                       params.GetVdiMode() == VdiMode::VMware &&
                                       (Platform::OsVersion::IsOSWin() || Platform::OsVersion::IsOSLinux());
                if (universal) subFolder = L"Universal";
            }
            return std::make_unique<AppUtils::AppPaths>(companyName, appName, appDataName, params.AppMode(),
                                                        subFolder);
        }
    }

    AppSetup::AppSetup(const AppSetupParams& params) : m_params(params)
    {
        // The order matters: LoadBrand finds brand.ini through the router, and LoadPaths takes its
        // names from the brand.
        LoadResourceRouter();
        if (BrandConfigAvailable()) LoadBrand();
        LoadPaths();
    }

    AppSetup::~AppSetup() = default;

    const AppUtils::AppPaths& AppSetup::Paths() const
    {
        // m_paths is filled by the constructor's last step, so nothing that runs earlier in
        // construction may ask for the paths.
        ESS_ASSERT(m_paths);
        return *m_paths;
    }

    // Depends on the parameters alone, because the constructor asks before the brand is loaded. In
    // VDI mode m_brandConfig stays null and both BrandConfig() accessors fail their assertion.
    bool AppSetup::BrandConfigAvailable() const
    {
        return !m_params.IsVdi();
    }

    const Brand::BrandConfig& AppSetup::BrandConfig() const
    {
        ESS_ASSERT(m_brandConfig);
        return *m_brandConfig;
    }

    Brand::BrandConfig& AppSetup::BrandConfig()
    {
        ESS_ASSERT(m_brandConfig);
        return *m_brandConfig;
    }

    // Turns the configured list into search locations, keeping its order. With base folder
    // /opt/app, "res; :brand;/usr/x" gives /opt/app/res, :brand and /usr/x.
    void AppSetup::LoadResourceRouter()
    {
        std::vector<Utils::Path> paths;
        for (const std::string& piece : SplitSkippingEmpty(Config().m_resourcesPaths.Value(), ";"))
        {
            // A location that begins with ":" is a Qt resource (":brand" as
            // well as ":/brand", or a "qrc:///" one), never under the base folder.
            const std::string text = Utils::TrimBlanks(piece);
            Utils::Path path{fs::path(text)};
            const bool resource = text.starts_with(':') || path.IsResource();
            if (!resource && path.GetPath().is_relative())
            {
                path = Utils::Path(m_params.BaseDir() / path.GetPath());
            }
            paths.push_back(path);
        }
        AppUtils::ResourcesRouter::Initialize(paths);
    }

    void AppSetup::LoadBrand()
    {
        const Utils::Path path = AppUtils::ResourcesRouter::Instance().GetPath(
            "brand.ini", AppUtils::ResourcesRouter::Resource | AppUtils::ResourcesRouter::FileSystem);
        if (path.GetPath().empty())
        {
            // The exception leaves the AppSetup constructor, so g_pAppSetup is not set and
            // AppSetupInstance stays fatal.
            ESS_THROW(ESS::Exception, L"brand.ini is in none of the resource locations");
        }
        m_brandConfig = std::make_unique<Brand::BrandConfig>(Utils::Utf8ToWstring(path.GetPath().string()));
    }

    // VDI mode has no brand, so both names come from the parameters there. Otherwise the brand
    // expands the company name, and its m_appDataPath serves as the application name, and as the
    // data name too unless the parameters give one.
    void AppSetup::LoadPaths()
    {
        if (m_params.IsVdi())
        {
            m_paths = CreateAppPaths(m_params);
        }
        else
        {
            m_paths = MakeAppPaths(m_params, m_brandConfig->GetSubstFunc()(L"<CompanyName>"),
                                   m_brandConfig->GetCommon().m_appDataPath);
        }
        Utils::DebugLogFile::Write(m_paths->ToString(), false);
    }

    // An unknown key gives an empty string, just like a key stored with an empty value.
    std::string AppSetup::QuickDial(const std::string& key) const
    {
        const auto& map = Config().m_quickDial.Value();
        const auto it = map.find(key);
        return it == map.end() ? std::string() : it->second;
    }

    // Parses "Main=host1;host2" into the pairs (Main, host1) and (host2, host2): a piece without
    // "=" is both name and server. The order of the text is kept, and GetDefaultPlatformServer
    // relies on it.
    AppSetup::PlatformServers AppSetup::GetPlatformServersList() const
    {
        const std::string text =
            OptionOrBrand(Config().m_platformServer.Value(), &Brand::BrandItem::m_urlPlatformServer);

        PlatformServers servers;
        for (const std::string& piece : SplitSkippingEmpty(text, ";"))
        {
            const std::vector<std::string> parts = SplitSkippingEmpty(piece, "=");
            if (parts.size() == 1) servers.emplace_back(Utils::TrimBlanks(parts[0]), Utils::TrimBlanks(parts[0]));
            if (parts.size() == 2) servers.emplace_back(Utils::TrimBlanks(parts[0]), Utils::TrimBlanks(parts[1]));
            // A piece such as "a=b=c" has three parts; it is logged and left out, and the rest of
            // the list still counts.
            if (parts.empty() || parts.size() > 2)
            {
                ZevLogV2::RootNode().Add(*ZevLogV2::g_warning, "PlatformServer: piece '{}' skipped", piece);
            }
        }
        return servers;
    }

    std::string AppSetup::GetDefaultPlatformServer() const
    {
        const PlatformServers servers = GetPlatformServersList();
        return servers.empty() ? std::string() : servers.front().second;
    }

    bool AppSetup::SyncLanguages() const
    {
        const std::string& option = Config().m_syncLanguages.Value();
        // The brand is touched only when the option is empty, so a configured value also works in
        // VDI mode, while an empty one there fails the assertion in BrandConfig().
        return option.empty() ? BrandConfig().GetBrand().m_syncLanguages : LexicalCast<bool>(option);
    }

    bool AppSetup::DataCollectionEnabled() const
    {
        const std::string& option = Config().m_dataCollectionEnabled.Value();
        return option.empty() ? BrandConfig().GetBrand().m_dataCollectionEnabled : LexicalCast<bool>(option);
    }

    std::string AppSetup::UrlUpdateServer() const
    {
        return OptionOrBrand(Config().m_urlUpdateServer.Value(), &Brand::BrandItem::m_urlUpdateServer);
    }

    // The flag tells where the path came from: true for the configuration, false for the brand.
    std::pair<std::wstring, bool> AppSetup::DataCollectionPath() const
    {
        const std::string& option = Config().m_dataCollectionPath.Value();
        const std::string text = OptionOrBrand(option, &Brand::BrandItem::m_dataCollectionPath);
        return {Utils::Utf8ToWstring(text), !option.empty()};
    }

    // The member pointer picks the brand field that stands in for an empty option, so the text
    // settings share one fallback rule.
    std::string AppSetup::OptionOrBrand(const std::string& option, std::string Brand::BrandItem::*field) const
    {
        return option.empty() ? BrandConfig().GetBrand().*field : option;
    }

    SslValidationMode AppSetup::GetSslValidationMode() const
    {
        SslValidationMode mode(SslValidationMode::Disabled);
        if (!mode.FromString(Config().m_platformSslCertValidationMode.Value(), false))
        {
            // Disabled is only the value the object is built with; text that FromString does not
            // accept yields Default instead.
            mode = SslValidationMode::Default;
        }
        return mode;
    }

    AppLogProfile AppSetup::GetLogProfile() const
    {
        // The first call computes the profile and concurrent callers wait for it; later
        // configuration changes have no effect on the result.
        std::call_once(m_logProfileOnce, [this]
        {
            AppLogProfile profile = GetLogProfileImpl();
            const AppUtils::AppConfig& config = Config();
            // Only values above zero override the platform's defaults. On a thin client, a
            // configured size of 100 with the other two at 0 gives 20 files, 100 MB and 512 MB
            // free, so a 0 cannot switch the disk check off.
            if (config.m_maxLogsFiles.Value() > 0) profile.MaxLogsFiles = config.m_maxLogsFiles.Value();
            if (config.m_maxLogsSizeMb.Value() > 0) profile.MaxLogsSizeMb = config.m_maxLogsSizeMb.Value();
            if (config.m_minDiskSpaceToLogMb.Value() > 0)
            {
                profile.MinDiskSpaceToLogMb = config.m_minDiskSpaceToLogMb.Value();
            }
            m_logProfile = profile;
        });
        return m_logProfile;
    }

    const AppSetup& AppSetupInstanceSet(const AppSetupParams& params)
    {
        ESS_ASSERT(!g_pAppSetup);
        ESS_ASSERT(!AppUtils::AppConfigInstanceInitialized());

        AppUtils::AppConfigParams configParams;
        configParams.m_configName = params.ConfigName();
        configParams.m_baseDir = params.BaseDir().string();
        configParams.m_mustExist = params.AppMode() == ZandorAppMode::Softphone;
        // Must come before the AppSetup is constructed, since LoadResourceRouter already reads
        // m_resourcesPaths from this configuration.
        AppUtils::AppConfigInstanceSet(configParams);

        const AppSetup* setup = new AppSetup(params);
        // Stored only once construction has succeeded, so other threads see either null or a
        // complete object, and code called from the constructor cannot use AppSetupInstance yet.
        g_pAppSetup = setup;
        return *setup;
    }

    // Takes both names from the parameters and reads neither the brand nor g_pAppSetup, which is
    // why LoadPaths can use it in VDI mode.
    std::unique_ptr<AppUtils::AppPaths> CreateAppPaths(const AppSetupParams& params)
    {
        return MakeAppPaths(params, params.CompanyName(), params.AppName());
    }

    const AppSetup& AppSetupInstance()
    {
        const AppSetup* setup = g_pAppSetup.load();
        if (setup == nullptr) ESS_HALT(L"g_pAppSetup");
        return *setup;
    }

    // Lets a caller find out whether AppSetupInstance may be called without risking its halt.
    bool AppSetupInstanceInitialized()
    {
        return g_pAppSetup.load() != nullptr;
    }

    // Debug mode is on when either marker entry exists two levels above the data folder: for
    // /a/b/c/d the search is in /a/b. The disk is checked again on each call, but only in the
    // Orvane module's mode.
    bool OrvaneVdiDebugMode()
    {
        const AppSetup& setup = AppSetupInstance();
        if (setup.Params().AppMode() != ZandorAppMode::VdiModuleOrvane) return false;

        const fs::path folder = setup.Paths().DataPath().parent_path().parent_path();
        return EntryExists(folder / "ZevAppVdiModuleDebug") || EntryExists(folder / "ZevAppVdiModule.Debug");
    }

    namespace BridgePaths
    {
        // The folder is named after the enum value's text, so renaming a value moves the folder.
        // None has no folder, and callers must rule it out first, as MakeAppPaths does.
        std::wstring GetBridgeRelativePathByType(const BridgeType& t)
        {
            ESS_ASSERT(t != BridgeType::None);
            return Utils::LocaleStringToUnicode(t.ToString());
        }
    }

    namespace VdiPaths
    {
        std::wstring GetVdiRelativePathByType(const VdiMode& t)
        {
            // NonActive is likewise excluded by the caller; MakeAppPaths leaves the subfolder as
            // it was in that case.
            ESS_ASSERT(t != VdiMode::NonActive);
            return Utils::LocaleStringToUnicode(t.ToString());
        }
    }
}
