#pragma once
// ZandorAppSetup::AppSetup: the one object per process that fixes which kind
// of application runs, and builds in a fixed order its configuration (from
// "config.ini"), its resource locations, its branding (Softphone and Bridge
// mode only: "brand.ini" found through the resources router) and its
// folders. Start-up code calls AppSetupInstanceSet once; everything else
// reads the set-up through AppSetupInstance(). It is never destroyed.
//
// A few answers come from an option when its text is set and from the
// current brand otherwise; without a brand (the VDI modes) such an answer
// with its option unset is fatal ("m_brandConfig").
//
// No lock: the set-up is made on the start-up thread before other threads use
// it, and only read afterwards. The log profile is computed once, under a
// thread-safe one-time initialisation.

#include "AppUtils/AppPaths.h"
#include "ZandorAppSetup/AppLogProfile.h"
#include "ZandorAppSetup/AppSetupParams.h"

#include <boost/filesystem/path.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brand
{
    class BrandConfig;
    class BrandItem;
}

namespace ZandorAppSetup
{
    class AppSetup
    {
    public:
        using PlatformServers = std::vector<std::pair<std::string, std::string>>;

        // Runs the resource router's, the brand's and the paths' set-up;
        // called only by AppSetupInstanceSet.
        explicit AppSetup(const AppSetupParams& params);
        ~AppSetup();

        AppSetup(const AppSetup&) = delete;
        AppSetup& operator=(const AppSetup&) = delete;

        const AppSetupParams& Params() const { return m_params; }
        const AppUtils::AppPaths& Paths() const;

        // A brand exists only in Softphone and Bridge mode.
        bool BrandConfigAvailable() const;
        // The brand; fatal "m_brandConfig" without one.
        const Brand::BrandConfig& BrandConfig() const;
        Brand::BrandConfig& BrandConfig();

        // The value of key in the option QuickDial, or an empty text.
        std::string QuickDial(const std::string& key) const;

        // PlatformServer (else the brand's URLPlatformServer) parsed: pieces
        // separated by ";", each "name = addr" or "addr" alone (giving
        // (addr, addr)); a piece with more than one "=" is skipped.
        PlatformServers GetPlatformServersList() const;
        // The address of the first pair; empty for an empty list.
        std::string GetDefaultPlatformServer() const;

        // SyncLanguages and DataCollectionEnabled as bools (a text that is
        // no bool raises BadLexicalCast), else the brand's flags.
        bool SyncLanguages() const;
        bool DataCollectionEnabled() const;
        // UrlUpdateServer, else the brand's URLUpdateServer.
        std::string UrlUpdateServer() const;
        // DataCollectionPath (UTF-8), else the brand's; the flag tells
        // whether it came from the configuration.
        std::pair<std::wstring, bool> DataCollectionPath() const;

        // The value named by PlatformSslCertValidationMode; any other text
        // gives Default.
        SslValidationMode GetSslValidationMode() const;

        // The platform's defaults with each of MaxLogsFiles, MaxLogsSizeMb
        // and MinDiskSpaceToLogMb that is above 0 in place of its default;
        // fixed at the first call.
        AppLogProfile GetLogProfile() const;

    private:
        void LoadResourceRouter();
        // Raises ESS::Exception when no location holds "brand.ini"; the
        // brand's own load errors pass out.
        void LoadBrand();
        void LoadPaths();
        // The option's text when set, else the current brand's field.
        std::string OptionOrBrand(const std::string& option, std::string Brand::BrandItem::*field) const;

        AppSetupParams m_params;
        std::unique_ptr<Brand::BrandConfig> m_brandConfig;
        std::unique_ptr<AppUtils::AppPaths> m_paths;
        mutable std::once_flag m_logProfileOnce;
        mutable AppLogProfile m_logProfile;
    };

    // Creates the configuration ("config.ini" must exist only in Softphone
    // mode) and the set-up, and publishes the set-up once it is complete. A
    // second call ("!g_pAppSetup") or a configuration made earlier
    // ("!AppUtils::AppConfigInstanceInitialized()") is fatal. Exceptions of
    // the configuration, the brand or the folders pass out, and no set-up is
    // published.
    const AppSetup& AppSetupInstanceSet(const AppSetupParams& params);

    // The folders that a set-up made from params has in a VDI mode (made on
    // disk as AppUtils::AppPaths does; the other modes take their names from
    // the brand), without a configuration: where a start-up that failed
    // before its set-up existed can still leave its log.
    std::unique_ptr<AppUtils::AppPaths> CreateAppPaths(const AppSetupParams& params);

    // Fatal before AppSetupInstanceSet ("g_pAppSetup").
    const AppSetup& AppSetupInstance();
    bool AppSetupInstanceInitialized();

    // Whether the bridge module runs in its debug mode: in VdiModuleOrvane
    // mode, when the folder two levels above the data folder holds an entry
    // named "ZevAppVdiModuleDebug" or "ZevAppVdiModule.Debug". Asked anew at
    // every call; fatal before the set-up.
    bool OrvaneVdiDebugMode();

    namespace BridgePaths
    {
        // The bridge type's name; None is fatal.
        std::wstring GetBridgeRelativePathByType(const BridgeType& t);
    }

    namespace VdiPaths
    {
        // The VDI mode's name; NonActive is fatal.
        std::wstring GetVdiRelativePathByType(const VdiMode& t);
    }
}
